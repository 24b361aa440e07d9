#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The model and Qt's file and settings classes need an application object.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuelmTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelm-app-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
