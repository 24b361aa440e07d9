/*
 * Signs the demo in and, with listen, starts the model without a click. advance() runs once from
 * the constructor and again on each signedInChanged. It asks for sign-in at most once and starts
 * the model at most once, and only after sign-in. With listen, each added caption line's dst text
 * is printed and flushed to stdout.
 */
#include "demo/DemoAutostart.h"

#include "app/AppModel.h"
#include "ui/AccountBridge.h"
#include "ui/QuelmApp.h"

#include <cstdio>

namespace quelm {

DemoAutostart::DemoAutostart(QuelmApp& app, bool listen, QObject* parent)
    : QObject(parent), app_(app), listen_(listen) {
    connect(&app_.account(), &AccountBridge::signedInChanged, this, &DemoAutostart::advance);
    if (listen_) {
        connect(&app_.model(), &AppModel::lineAdded, this, [](const CaptionLine& line) {
            std::printf("caption: %s\n", line.dst.toUtf8().constData());
            std::fflush(stdout);
        });
    }
    advance();
}

void DemoAutostart::advance() {
    const QVariant signedIn = app_.account().signedIn();
    // An invalid value means the sign-in state isn't known yet; the next signedInChanged calls
    // advance() again.
    if (!signedIn.isValid()) return;
    if (!signedIn.toBool()) {
        // Once only: a later sign-out from the menu is the user's.
        if (!askedToSignIn_) {
            askedToSignIn_ = true;
            app_.account().signInWithAppleWeb();
        }
        return;
    }
    if (listen_ && !started_) {
        started_ = true;
        app_.model().start();
    }
}

}  // namespace quelm
