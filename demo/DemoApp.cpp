#include "demo/DemoApp.h"

#include "app/AppModel.h"
#include "app/CaptionLook.h"

namespace quelm {

DemoApp::DemoApp(Options options, long long runningBuild) : options_(options), runningBuild_(runningBuild) {}

DemoApp::~DemoApp() {
    autostart_.reset();
    demo_.reset();
}

bool DemoApp::start(Scheduler& scheduler, HttpClient& http, QString* error) {
    demo_ = std::make_unique<DemoMode>(scheduler, &http, runningBuild_);
    return demo_->start(error);
}

AppServices DemoApp::services() { return demo_->services(); }

void DemoApp::beforeShow(QuelmApp& app) {
    // The demo's settings are its own and temporary: the overlay is asked for on each launch.
    if (options_.overlay) app.model().look()->setOverlay(true);
}

void DemoApp::afterShow(QuelmApp& app) {
    if (options_.signIn) autostart_ = std::make_unique<DemoAutostart>(app, options_.start);
}

}  // namespace quelm
