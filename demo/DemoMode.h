#pragma once

#include "account/Account.h"
#include "demo/DemoBrowser.h"
#include "demo/DemoNetwork.h"
#include "ui/QuelmApp.h"

#include <QTemporaryDir>

#include <memory>

namespace quelm {

class BackendStandin;
namespace sim {
class SimHttpClient;
}

// `quelm --demo`: the real app offline. The backend stand-in serves sign-in on
// 127.0.0.1 (the "browser" is in-process), the simulated translation service answers
// from the built-in recordings' timelines, both inputs play the conversation (and in a
// "Both" session the microphone plays the user's replies instead), and settings
// and sessions live in a temporary folder, apart from the user's own.
class DemoMode {
public:
    // How long the simulated service takes to answer.
    static constexpr double serviceLatencySeconds = 0.8;

    // `loopback` carries the requests to the stand-in (and to a simulated service on
    // 127.0.0.1 when QUELM_SERVICE_URL points there); it must outlive the demo.
    DemoMode(Scheduler& scheduler, HttpClient* loopback, long long runningBuild);
    ~DemoMode();

    // Starts the stand-in and the account; false (with a message) when it can't.
    bool start(QString* error);
    Account& account() { return *account_; }
    // What the app runs on in the demo; `speed` > 1 plays the recording faster than real
    // time (for tests).
    AppServices services(double speed = 1.0);
    QString folder() const { return dir_.path(); }

private:
    Scheduler& scheduler_;
    QTemporaryDir dir_;
    std::unique_ptr<BackendStandin> standin_;
    std::unique_ptr<sim::SimHttpClient> service_;
    std::unique_ptr<DemoNetwork> network_;
    std::unique_ptr<DemoBrowser> browser_;
    std::unique_ptr<TokenBox> tokens_;
    std::unique_ptr<Account> account_;
};

}  // namespace quelm
