#pragma once

#include "Account.h"
#include "DemoBrowser.h"
#include "DemoTranslationService.h"
#include "QuelmMacApp.h"

#include <QTemporaryDir>

#include <memory>

namespace quelm {

class BackendStandin;

// `quelm --demo`: the real app offline. The backend stand-in serves sign-in on
// 127.0.0.1 (the "browser" is in-process), the translation service is answered from a
// script, both inputs play a built-in recording, and settings and sessions live in a
// temporary folder, apart from the user's own.
class DemoMode {
public:
    // `loopback` carries the requests to the stand-in (and to a simulated service on
    // 127.0.0.1 when one is used); it must outlive the demo.
    DemoMode(Scheduler& scheduler, HttpClient* loopback, long long runningBuild);
    ~DemoMode();

    // Starts the stand-in and the account; false (with a message) when it can't.
    bool start(QString* error);
    Account& account() { return *account_; }
    // What the app runs on in the demo.
    AppServices services();
    QString folder() const { return dir_.path(); }

private:
    Scheduler& scheduler_;
    QTemporaryDir dir_;
    std::unique_ptr<BackendStandin> standin_;
    DemoTranslationService network_;
    std::unique_ptr<DemoBrowser> browser_;
    std::unique_ptr<TokenBox> tokens_;
    std::unique_ptr<Account> account_;
};

}  // namespace quelm
