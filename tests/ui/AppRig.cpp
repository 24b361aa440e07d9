/*
 * Runs the real app against fakes on a virtual clock so that UI tests can drive it and inspect it.
 * The constructor wires the account, settings, fake audio taps, input catalog and pinner into
 * AppServices before building QuelmApp. It keeps raw pointers to the fakes it hands over so tests
 * can reach them later. settle() runs the scheduler and then layout(); the driver methods call
 * into the model or engine and then settle. Name lookups walk the object and item trees, including
 * popup content, so menus and sheets are found too.
 */
#include "tests/ui/AppRig.h"

#include <QCoreApplication>
#include <QQuickTextDocument>
#include <QtQuickTest/quicktest.h>
#include <QtTest/QTest>

#include <set>

namespace quelm {

namespace {

// Depth-first search that appends every object whose objectName matches, in the order it is
// visited. The `seen` set stops an object from being visited twice when children(), childItems()
// and the popup properties overlap.
void collect(QObject* o, const QString& name, QList<QObject*>& found, std::set<QObject*>& seen) {
    if (!o || !seen.insert(o).second) return;
    if (o->objectName() == name) found.append(o);
    for (QObject* child : o->children()) collect(child, name, found, seen);
    if (auto* item = qobject_cast<QQuickItem*>(o))
        for (QQuickItem* child : item->childItems()) collect(child, name, found, seen);
    // Popups (menus, sheets) keep their items behind their content item.
    for (const char* p : {"contentItem", "popupItem", "background"}) {
        // Objects without these properties are skipped. A property that holds something other than
        // a QQuickItem converts to null and is ignored.
        const int index = o->metaObject()->indexOfProperty(p);
        if (index < 0) continue;
        const QVariant v = o->metaObject()->property(index).read(o);
        if (auto* item = v.value<QQuickItem*>()) collect(item, name, found, seen);
    }
}

}  // namespace

AppRig::AppRig(Options options) {
    using namespace testkit;
    // With signedIn, the store begins with a session whose expiry is 3600 after epoch; otherwise
    // the store is empty.
    store = std::make_shared<MemorySecretStore>(
        options.signedIn ? std::optional<std::string>(storedText("access-1", "refresh-1", epoch + 3600))
                         : std::nullopt);
    Account::Services s;
    s.scheduler = &scheduler;
    s.http = &http;
    s.tokens = &tokens;
    s.openUrl = [this](const std::string& url) {
        opened.push_back(url);
        return browserOpens;
    };
    s.store = store;
    // The account's clock advances only as the virtual scheduler does, so token expiry follows
    // settle() and not real time.
    s.clock = [this] { return epoch + static_cast<std::int64_t>(scheduler.now()); };
    if (options.signInStateUnknown)
        s.storeRunner = [this](std::function<void()> task) { heldStoreWork.push_back(std::move(task)); };
    else
        s.storeRunner = [](std::function<void()> task) { task(); };
    // The export callback is never invoked.
    s.exporter = [](const std::filesystem::path&, std::function<void(Result<std::filesystem::path>)>) {};
    s.build = "1";
    account = std::make_unique<Account>(BackendConfig{projectUrl, key}, std::move(s));

    settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    for (const auto& [k, v] : options.settings) settings->setValue(k, v);
    // Syncing writes the preset values to the ini file before the app reads it.
    settings->sync();

    auto sys = std::make_unique<FakeAudioSource>(48000);
    auto mic = std::make_unique<FakeAudioSource>(44100);
    // Keep raw pointers before ownership moves into the services below.
    systemTap = sys.get();
    micTap = mic.get();
    auto fakePinner = std::make_unique<FakePinner>();
    pinner = fakePinner.get();

    AppServices services;
    services.scheduler = &scheduler;
    services.account = account.get();
    services.model.scheduler = &scheduler;
    services.model.http = &http;
    if (options.serviceChoice) {
        serviceKeys = std::make_unique<ServiceKeys>(std::make_unique<MemorySecretStore>(),
                                                    std::make_unique<MemorySecretStore>());
        serviceSwitch = std::make_unique<ServiceSwitch>(scheduler, http, nullptr,
                                                        serviceKeys->provider(ServiceKeys::Which::transcription),
                                                        serviceKeys->provider(ServiceKeys::Which::translation));
        ownService = std::make_unique<OwnServiceController>(*serviceSwitch, *serviceKeys, settings);
        // The engine's requests now go through the switch and not straight to the fake HTTP
        // client, but the fake still answers them underneath.
        services.model.http = serviceSwitch.get();
        services.model.encoder = serviceSwitch->encoder();
        services.model.heardTextOnly = [own = ownService.get()] { return own->heardTextOnly(); };
        services.ownService = ownService.get();
    }
    services.model.systemTap = std::move(sys);
    services.model.micTap = std::move(mic);
    auto offer = std::make_unique<FakeInputCatalog>();
    catalog = offer.get();
    services.model.catalog = std::move(offer);
    services.model.settings = settings;
    services.model.sessionsDir = dir.filePath(QStringLiteral("Documents/Quelm"));
    services.model.clock = [] { return QDateTime(QDate(2026, 12, 11), QTime(21, 5)); };
    services.settings = settings;
    services.pinner = std::move(fakePinner);
    services.desktop = desktop;
    services.openUrl = [this](const QUrl& url) {
        openedUrls << url;
        return true;
    };
    app = std::make_unique<QuelmApp>(std::move(services));
    // The window is activated and settled only when show() reports success.
    if (app->show()) {
        window()->requestActivate();
        settle();
    }
}

AppRig::~AppRig() {
    // app goes first because it holds raw pointers to the account and the own-service controller.
    // ownService goes before serviceSwitch, which it holds by reference.
    app.reset();
    ownService.reset();
    serviceSwitch.reset();
    account.reset();
}

void AppRig::layout() {
    // Three passes, so layout changes set off by one pass are processed by the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (auto* list = item(QStringLiteral("captionList"))) QMetaObject::invokeMethod(list, "forceLayout");
        // A hidden window never polishes (the main window while the overlay stands in).
        if (window() && window()->isVisible()) QQuickTest::qWaitForPolish(window(), 1000);
        if (auto* overlay = qobject_cast<QQuickWindow*>(object(QStringLiteral("overlayWindow"))); overlay && overlay->isVisible())
            QQuickTest::qWaitForPolish(overlay, 1000);
    }
}

void AppRig::settle() {
    scheduler.runUntilIdle();
    layout();
}

QList<QQuickItem*> AppRig::items(const QString& name) const {
    QList<QObject*> found;
    std::set<QObject*> seen;
    if (window()) {
        // Both the window and its content item are searched. The shared `seen` set drops anything
        // reached from both.
        collect(window(), name, found, seen);
        collect(window()->contentItem(), name, found, seen);
    }
    QList<QQuickItem*> result;
    for (QObject* o : found)
        if (auto* i = qobject_cast<QQuickItem*>(o)) result.append(i);
    return result;
}

QObject* AppRig::object(const QString& name) const {
    QList<QObject*> found;
    std::set<QObject*> seen;
    if (window()) {
        collect(window(), name, found, seen);
        collect(window()->contentItem(), name, found, seen);
    }
    // Unlike items(), any QObject type matches, which is how non-item objects such as the overlay
    // window are found.
    return found.isEmpty() ? nullptr : found.constFirst();
}

QQuickItem* AppRig::item(const QString& name) const {
    const auto all = items(name);
    return all.isEmpty() ? nullptr : all.constFirst();
}

QVariant AppRig::property(const QString& name, const char* property) const {
    QObject* o = object(name);
    return o ? o->property(property) : QVariant();
}

bool AppRig::shows(const QString& name) const {
    for (QQuickItem* i : items(name))
        if (i->isVisible() && i->opacity() > 0) return true;
    return false;
}

void AppRig::startListening() {
    // The current tap is chosen by input source. It is told it succeeded only after start()'s
    // scheduled work has run.
    model().start();
    settle();
    currentTap().succeed();
    settle();
}

void AppRig::pair(const std::string& src, const std::string& dst, std::optional<int> speaker) {
    engine().onPair(src, dst, speaker);
    settle();
}

void AppRig::interim(const std::string& src, const std::string& dst) {
    engine().onInterim(src, dst);
    settle();
}

void AppRig::working(bool busy) {
    engine().onWorking(busy);
    settle();
}

bool AppRig::answerUpdateCheck(const std::string& document) {
    for (std::size_t i = 0; i < http.count(); ++i) {
        // Only requests whose URL contains "version.json" count. The first one not yet answered is
        // answered, and false means none were pending.
        if (http.request(i).url.find("version.json") == std::string::npos) continue;
        try {
            http.respond(i, FakeHttpClient::ok(document));
        } catch (const std::logic_error&) {
            continue;  // answered before
        }
        settle();
        return true;
    }
    return false;
}

void AppRig::click(QQuickItem* target) {
    if (!target) return;
    // Item-local centre mapped to scene coordinates, which is what QTest::mouseClick expects on
    // the window.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    layout();
}

void AppRig::pressSpace() {
    QTest::keyClick(window(), Qt::Key_Space);
    layout();
}

}  // namespace quelm
