#include "ui/AppMain.h"
#include "ui/CompanionProgram.h"
#include "ui/LaunchOptions.h"

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuelmPlugin)

int main(int argc, char** argv) {
    using namespace quelm;
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions launch = LaunchOptions::parse(args);
    // The offline demo is a program of its own, so that its stand-in servers are not
    // part of this one; `quelm --demo …` starts it with the same arguments.
    if (launch.demo && !launch.help && !launch.headless) {
        const QStringList folders = CompanionProgram::searchFolders();
        const QString demo = CompanionProgram::locate(QStringLiteral("quelm-demo"), folders);
        if (demo.isEmpty()) {
            std::fprintf(stderr, "quelm: the demo is not installed (no quelm-demo in %s).\n",
                         folders.join(QStringLiteral(" or ")).toLocal8Bit().constData());
            return 2;
        }
        const QString error = CompanionProgram::exec(demo, argv);
        std::fprintf(stderr, "quelm: can't start %s: %s\n", demo.toLocal8Bit().constData(),
                     error.toLocal8Bit().constData());
        return 2;
    }
    return runApp(argc, argv);
}
