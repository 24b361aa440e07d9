#pragma once

#include "account/Account.h"
#include "app/AppModel.h"
#include "app/OwnServiceController.h"
#include "app/ServiceKeys.h"
#include "app/ServiceSwitch.h"
#include "tests/account/BackendTestKit.h"
#include "tests/app/AppModelProbe.h"
#include "tests/fakes/FakeAudioSource.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeInputCatalog.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/ui/FakePinner.h"
#include "ui/AccountBridge.h"
#include "ui/QuelmApp.h"
#include "ui/WindowBehavior.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

namespace quelm {

// Colours compare as drawn: 8 bits a channel.
inline bool sameColor(const QColor& a, const QColor& b) { return a.rgba() == b.rgba(); }

// The whole app on a virtual clock: the real window and views, the real model and
// account, with hand-driven audio sources, a network answered by hand, settings in a
// temporary folder and a pinner that records what it is asked.
class AppRig {
public:
    struct Options {
        // The account starts with a stored session: signed in after the first settle().
        bool signedIn = false;
        // The account never finishes reading its store: the sign-in state stays unknown.
        bool signInStateUnknown = false;
        // Settings present before the app starts, e.g. {"quelm.input", "mic"}.
        std::vector<std::pair<QString, QVariant>> settings = {};
        // The Service setting is offered (as in the app): the engine's requests go through
        // the service switch, and keys to memory-only stores.
        bool serviceChoice = false;
    };

    explicit AppRig(Options options);
    AppRig() : AppRig(Options{}) {}
    ~AppRig();

    QQuickWindow* window() const { return app->window(); }
    AppModel& model() { return app->model(); }
    WindowTranslator& engine() { return AppModelProbe::engine(app->model()); }
    FakeAudioSource& currentTap() { return model().inputSource() == InputSource::mic ? *micTap : *systemTap; }

    // Runs the work due on the virtual clock and lets the views catch up with it.
    void settle();
    // Lets the views catch up (layout, bindings) without running the virtual clock.
    void layout();

    // The first item named `name` anywhere in the window (delegates, menus and sheets
    // included), or null.
    QQuickItem* item(const QString& name) const;
    QObject* object(const QString& name) const;
    QList<QQuickItem*> items(const QString& name) const;
    QVariant property(const QString& name, const char* property) const;
    QString text(const QString& name) const { return property(name, "text").toString(); }
    bool shows(const QString& name) const;

    // Driving the model the way the engine and the sources do.
    void startListening();
    void pair(const std::string& src, const std::string& dst, std::optional<int> speaker = std::nullopt);
    void interim(const std::string& src, const std::string& dst);
    void working(bool busy);
    // Answers the pending update check with `document` (a version document's JSON).
    bool answerUpdateCheck(const std::string& document);
    // Clicks the centre of an item, and lets the views catch up; what the click set off
    // on the virtual clock waits for settle().
    void click(QQuickItem* item);
    void pressSpace();

    QTemporaryDir dir;
    ManualScheduler scheduler;
    FakeHttpClient http{scheduler};
    TokenBox tokens;
    std::shared_ptr<MemorySecretStore> store;
    std::vector<std::function<void()>> heldStoreWork;
    std::vector<std::string> opened;
    bool browserOpens = true;
    std::unique_ptr<Account> account;
    std::shared_ptr<QSettings> settings;
    FakeAudioSource* systemTap = nullptr;
    FakeAudioSource* micTap = nullptr;
    // Offers nothing until a test calls offer(); settle() then lets the model take it.
    FakeInputCatalog* catalog = nullptr;
    FakePinner* pinner = nullptr;
    // What the session sheets asked of the desktop: file actions, and URLs (the mail message).
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();
    QList<QUrl> openedUrls;
    // Set with Options::serviceChoice.
    std::unique_ptr<ServiceKeys> serviceKeys;
    std::unique_ptr<ServiceSwitch> serviceSwitch;
    std::unique_ptr<OwnServiceController> ownService;
    std::unique_ptr<QuelmApp> app;
};

}  // namespace quelm
