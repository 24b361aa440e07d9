#include <QGuiApplication>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#ifdef QUELM_CHOOSE_RENDERER
#include "ui/RendererChoice.h"
#endif

Q_IMPORT_QML_PLUGIN(QuelmPlugin)

// The views need a GUI application; without a display they render offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
#ifdef QUELM_CHOOSE_RENDERER
    // Drawn as the app draws: the renderer is chosen before the application exists.
    quelm::RendererChoice renderer(argc, argv);
#endif
    QGuiApplication app(argc, argv);
#ifdef QUELM_CHOOSE_RENDERER
    renderer.apply();
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("QuelmTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quelm-ui-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
