/*
 * Runs the offline demo: puts "--demo" after the program name unless it is already there, reads
 * the launch options from the arguments, and hands them to runApp with a DemoApp.
 */
#include "ui/AppMain.h"
#include "demo/DemoApp.h"
#include "ui/LaunchOptions.h"

#include <QtQml/qqmlextensionplugin.h>

#include <cstring>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuelmPlugin)

int main(int argc, char** argv) {
    using namespace quelm;
    // `quelm --demo …` hands its arguments over as they are; run by itself, the
    // program needs no --demo.
    static char demoFlag[] = "--demo";
    std::vector<char*> args(argv, argv + argc);
    bool hasFlag = false;
    for (int i = 1; i < argc; ++i) hasFlag = hasFlag || std::strcmp(argv[i], demoFlag) == 0;
    // Inserted just after argv[0], so `given` below includes the flag too.
    if (!hasFlag) args.insert(args.begin() + 1, demoFlag);
    QStringList given;
    for (std::size_t i = 1; i < args.size(); ++i) given << QString::fromLocal8Bit(args[i]);
    // The trailing null keeps the argv convention; the count given to runApp leaves it out.
    args.push_back(nullptr);

    const LaunchOptions launch = LaunchOptions::parse(given);
    DemoApp demo({.signIn = launch.signIn, .start = launch.start, .overlay = launch.overlay},
                 QStringLiteral(QUELM_BUILD_NUMBER).toLongLong());
    return runApp(static_cast<int>(args.size()) - 1, args.data(), &demo);
}
