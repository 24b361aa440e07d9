#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The view models and Qt's file classes need an application object; a GUI one
// for QDesktopServices, on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuelmTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelm-sessions-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
