#pragma once

#include "app/ModelEnvironment.h"
#include "engine/Scheduler.h"
#include "sessions/DesktopActions.h"
#include "sessions/SessionServices.h"
#include "ui/WindowPinner.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

namespace quelm {

class Account;
class AccountBridge;
class AppModel;
class OwnServiceController;
class WindowBehavior;

// What the app runs on: main() passes the real platform, the demo its offline stand-ins,
// tests their fakes.
struct AppServices {
    Scheduler* scheduler = nullptr;  // the main loop; outlives the app
    Account* account = nullptr;      // the shared account; outlives the app
    // What the model is built from. An unset token provider or refresh reads and
    // refreshes the account's token.
    ModelEnvironment model;
    // Where the pin is kept; null means the application's own settings.
    std::shared_ptr<QSettings> settings;
    // Null means the best pinner for this window system.
    std::unique_ptr<WindowPinner> pinner;
    // Open, reveal and trash for saved sessions; null means the desktop's own.
    std::shared_ptr<DesktopActions> desktop;
    // How the report sheet hands a mail message to the desktop; unset means the default mail program.
    SessionServices::UrlOpener openUrl;
    // The "Service" setting (the Quelm service or the user's own servers), the window's
    // `ownService`; null hides it.
    OwnServiceController* ownService = nullptr;
};

// The application: one AppModel and the shared account for the life of the process,
// and one window titled "Quelm" showing the sign-in view or the main view.
class QuelmApp : public QObject {
    Q_OBJECT

public:
    explicit QuelmApp(AppServices services, QObject* parent = nullptr);
    ~QuelmApp() override;

    // Makes the app's QML module and its icons reachable from `engine`.
    static void prepareEngine(QQmlEngine& engine);

    // Loads and shows the window; false when the interface could not be loaded.
    bool show();
    // A message handed over by a later launch: "activate", or "url " and a quelm: URL.
    void handleMessage(const QString& message);
    // A quelm: URL that reached the program (the browser's sign-in callback).
    void handleUrl(const QString& url);

    AppModel& model() { return *model_; }
    AccountBridge& account() { return *account_; }
    WindowBehavior& windowBehavior() { return *windowBehavior_; }
    SessionServices& sessionServices() { return *sessionServices_; }
    QQmlApplicationEngine& engine() { return *engine_; }
    QQuickWindow* window() const;

private:
    void activate();

    Account& sharedAccount_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<AccountBridge> account_;
    std::unique_ptr<WindowBehavior> windowBehavior_;
    std::unique_ptr<SessionServices> sessionServices_;
    OwnServiceController* ownService_ = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace quelm
