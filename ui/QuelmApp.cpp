/*
 * Wires one running application together: the constructor builds the model, the account bridge,
 * the window behaviour and the saved-session services from the given AppServices, then a QML
 * engine that can reach the bundled module and icons. show() hands those objects to Main.qml as
 * its initial properties and loads it; the first root object is the window. Later launches reach
 * the app through handleMessage, which either raises the window or passes a sign-in callback URL
 * to the shared account.
 */
#include "ui/QuelmApp.h"

#include "account/Account.h"
#include "app/AppModel.h"
#include "app/LanguageTable.h"
#include "app/OwnServiceController.h"
#include "sessions/FreedesktopActions.h"
#include "sessions/SavedSessionStore.h"
#include "ui/AccountBridge.h"
#include "ui/IconProvider.h"
#include "ui/WindowBehavior.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <filesystem>

// The saved-sessions and report sheets, and the theme every view shares.
Q_IMPORT_QML_PLUGIN(Quelm_SessionsPlugin)
Q_IMPORT_QML_PLUGIN(Quelm_ControlsPlugin)

namespace quelm {

namespace {

// Only providers the caller left unset are filled, so a demo or a test keeps its own. Both lambdas
// hold the account by reference, so it must outlive the model.
ModelEnvironment withAccount(ModelEnvironment env, Account& account) {
    if (!env.token) env.token = [&account] { return account.tokenBox().value(); };
    if (!env.refreshToken)
        env.refreshToken = [&account](std::function<void()> done) { account.refreshToken(std::move(done)); };
    return env;
}

std::unique_ptr<SessionServices> sessionServicesFor(const QString& folder, Account& account, Scheduler& scheduler,
                                                    std::shared_ptr<DesktopActions> desktop,
                                                    SessionServices::UrlOpener openUrl) {
    auto config = SessionServices::defaults();
    // Without desktop actions from the caller, the freedesktop ones are used.
    if (!desktop) desktop = std::make_shared<FreedesktopActions>();
    config.store = std::make_shared<SavedSessionStore>(
        folder, LanguageNames{&LanguageTable::name, &LanguageTable::contains}, std::move(desktop));
    config.scheduler = &scheduler;
    config.openUrl = std::move(openUrl);
    // The report sheet works with Qt types and a yes/no result; this adapts it to the account's
    // call, turning each optional file name into a filesystem path and reporting success when no
    // AccountError comes back.
    config.sendReport = [&account](const QString& note, std::optional<QString> audio,
                                   std::optional<QString> transcript, std::function<void(bool)> done) {
        const auto path = [](const std::optional<QString>& file) -> std::optional<std::filesystem::path> {
            if (!file) return std::nullopt;
            return std::filesystem::path(file->toStdString());
        };
        account.sendReport(note.toStdString(), path(audio), path(transcript),
                           [done = std::move(done)](std::optional<AccountError> error) { done(!error); });
    };
    return std::make_unique<SessionServices>(std::move(config));
}

}  // namespace

QuelmApp::QuelmApp(AppServices services, QObject* parent)
    : QObject(parent), sharedAccount_(*services.account), ownService_(services.ownService) {
    // The model is built first, because the session services below take their folder from it.
    model_ = std::make_unique<AppModel>(withAccount(std::move(services.model), sharedAccount_));
    account_ = std::make_unique<AccountBridge>(sharedAccount_);
    windowBehavior_ = std::make_unique<WindowBehavior>(*services.scheduler, std::move(services.settings),
                                                       std::move(services.pinner));
    sessionServices_ = sessionServicesFor(model_->sessionsFolder(), sharedAccount_, *services.scheduler,
                                          std::move(services.desktop), std::move(services.openUrl));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    prepareEngine(*engine_);
}

QuelmApp::~QuelmApp() {
    // The views bind to the objects below; they go first.
    engine_.reset();
}

void QuelmApp::prepareEngine(QQmlEngine& engine) {
    // The module is compiled into the program; its qmldir sits at qrc:/Quelm.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QLatin1String(IconProvider::providerId), new IconProvider);
}

bool QuelmApp::show() {
    // The properties are set before load, since the root object receives them as it is created.
    engine_->setInitialProperties({
        {QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.get())},
        {QStringLiteral("account"), QVariant::fromValue<QObject*>(account_.get())},
        {QStringLiteral("windowBehavior"), QVariant::fromValue<QObject*>(windowBehavior_.get())},
        {QStringLiteral("sessionServices"), QVariant::fromValue<QObject*>(sessionServices_.get())},
        {QStringLiteral("ownService"), QVariant::fromValue<QObject*>(ownService_)},
    });
    engine_->load(QUrl(QStringLiteral("qrc:/Quelm/Main.qml")));
    // A failed load leaves no root object, so window() is null and show() reports false.
    return window() != nullptr;
}

QQuickWindow* QuelmApp::window() const {
    if (!engine_ || engine_->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
}

void QuelmApp::handleMessage(const QString& message) {
    if (message == QLatin1String("activate")) {
        activate();
    } else if (message.startsWith(QLatin1String("url "))) {
        // "url " is four characters long; the rest, the URL itself, is passed on unchanged.
        handleUrl(message.mid(4));
    }
}

void QuelmApp::handleUrl(const QString& url) {
    // The scheme test ignores case; any other text is dropped without raising the window.
    if (!url.startsWith(QLatin1String(Account::callbackScheme) + u':', Qt::CaseInsensitive)) return;
    sharedAccount_.handleCallbackUrl(url.toStdString());
    activate();
}

void QuelmApp::activate() {
    if (QQuickWindow* w = window()) {
        w->show();
        w->raise();
        w->requestActivate();
    }
}

}  // namespace quelm
