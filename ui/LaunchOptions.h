#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quelm {

// What a launch of `quelm` asks for.
struct LaunchOptions {
    bool headless = false;  // --headless or listen: a session in the terminal
    bool demo = false;      // --demo: the offline demo
    bool signIn = false;    // --sign-in (demo only): signed in at once, without a click
    bool start = false;     // --start (demo only): signed in and listening at once
    bool overlay = false;   // --overlay (demo only): in overlay mode from the start
    bool help = false;
    std::optional<QString> url;  // a quelm: URL handed over by the browser

    // The arguments after the program name.
    static LaunchOptions parse(const QStringList& args);
    static QString usage();
    // Whether a window can be shown at all (a display, or a Qt platform chosen by hand).
    static bool hasDisplay();
    // The name the instances of this kind of launch share their socket under.
    QString instanceName() const;
};

}  // namespace quelm
