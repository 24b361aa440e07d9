/*
 * Turns the program's arguments into a LaunchOptions, and supplies the usage text, the display
 * check and the name that instances share. parse reads every argument in one pass, so flags can
 * come in any order, and arguments it does not know are skipped without an error.
 */
#include "ui/LaunchOptions.h"

namespace quelm {

LaunchOptions LaunchOptions::parse(const QStringList& args) {
    LaunchOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // "listen" counts only as the first argument; anywhere later it matches no branch and is
        // ignored, so `quelm --demo listen` stays a window launch.
        if (a == QLatin1String("--headless") || (i == 0 && a == QLatin1String("listen"))) {
            o.headless = true;
        } else if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--sign-in")) {
            o.signIn = true;
        } else if (a == QLatin1String("--start")) {
            // --start sets signIn as well, so `--start` alone gives the same options as `--sign-in
            // --start`.
            o.signIn = true;
            o.start = true;
        } else if (a == QLatin1String("--overlay")) {
            o.overlay = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a.startsWith(QLatin1String("quelm:"), Qt::CaseInsensitive) && !o.url) {
            o.url = a;
        }
    }
    return o;
}

QString LaunchOptions::usage() {
    return QStringLiteral(
        "usage: quelm [--demo [--sign-in | --start] [--overlay]] [quelm:URL]\n"
        "       quelm --headless [options]   listen in the terminal (quelm --headless --help)\n"
        "\n"
        "  --demo      the app offline: a built-in recording, a scripted translation service and\n"
        "              a local sign-in, with settings and sessions kept apart from your own\n"
        "  --sign-in   (with --demo) signs in at once, without a click\n"
        "  --start     (with --demo) signs in and starts listening at once, and prints each\n"
        "              caption line shown, so that a script can run and watch a session\n"
        "  --overlay   (with --demo) shows the captions in the overlay strip instead of the window\n"
        "  quelm:URL   hands a sign-in callback to the running Quelm (the browser does this)\n");
}

// One of these variables being set and non-empty is enough; whether a display can actually be
// opened is not checked.
bool LaunchOptions::hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString LaunchOptions::instanceName() const { return demo ? QStringLiteral("quelm-demo") : QStringLiteral("quelm"); }

}  // namespace quelm
