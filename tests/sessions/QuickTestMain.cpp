/*
 * Runs the sessions QML tests with the Sessions and Controls plugins linked in statically. Each
 * test engine gets the qrc root as an import path and a SheetHarness, exposed as the context
 * property "harness". The harness is released when the test case ends.
 */
#include "tests/sessions/SheetHarness.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Quelm_SessionsPlugin)
Q_IMPORT_QML_PLUGIN(Quelm_ControlsPlugin)

// Gives every QML test the module (compiled in under qrc:/Quelm/Sessions) and the harness.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        harness_ = std::make_unique<quelm::SheetHarness>();
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
    }
    void cleanupTestCase() { harness_.reset(); }

private:
    std::unique_ptr<quelm::SheetHarness> harness_;
};

QUICK_TEST_MAIN_WITH_SETUP(quelm_sessions_sheets, Setup)

#include "QuickTestMain.moc"
