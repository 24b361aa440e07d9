#pragma once

#include "demo/DemoAutostart.h"
#include "demo/DemoMode.h"
#include "ui/AppLaunchHook.h"

#include <memory>

namespace quelm {

// What `quelm-demo` puts into the app: the offline demo's stand-ins in place of the
// account and devices, and the launch's --sign-in, --start and --overlay.
class DemoApp final : public AppLaunchHook {
public:
    struct Options {
        bool signIn = false;
        bool start = false;
        bool overlay = false;
    };
    DemoApp(Options options, long long runningBuild);
    ~DemoApp() override;

    bool start(Scheduler& scheduler, HttpClient& http, QString* error) override;
    AppServices services() override;
    void beforeShow(QuelmApp& app) override;
    void afterShow(QuelmApp& app) override;

private:
    Options options_;
    long long runningBuild_;
    std::unique_ptr<DemoMode> demo_;
    std::unique_ptr<DemoAutostart> autostart_;
};

}  // namespace quelm
