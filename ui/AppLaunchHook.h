#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"
#include "ui/QuelmApp.h"

#include <QString>

namespace quelm {

// What a program built on the app puts in place of the user's account and devices
// (the offline demo: a scripted network and a recording for both inputs). The
// product itself runs with none.
class AppLaunchHook {
public:
    virtual ~AppLaunchHook() = default;

    // Once the application and its main loop exist. `http` is the real network client,
    // for requests to this machine. False, with a message, when it can't start.
    virtual bool start(Scheduler& scheduler, HttpClient& http, QString* error) = 0;
    // What the app runs on; asked for once, after start().
    virtual AppServices services() = 0;
    // Just before the window first shows, and just after.
    virtual void beforeShow(QuelmApp& app) { (void)app; }
    virtual void afterShow(QuelmApp& app) { (void)app; }
};

}  // namespace quelm
