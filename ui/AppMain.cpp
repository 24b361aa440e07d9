#include "ui/AppMain.h"

#include "account/Account.h"
#include "app/AppIdentity.h"
#include "app/HeadlessRun.h"
#include "app/LegacySettings.h"
#include "app/LogCategories.h"
#include "app/OrderlyQuit.h"
#include "app/OwnServiceController.h"
#include "app/QtScheduler.h"
#include "app/ServiceKeys.h"
#include "app/ServiceSwitch.h"
#include "app/TerminationSignals.h"
#include "ui/AppLaunchHook.h"
#include "ui/LaunchOptions.h"
#include "ui/PlatformServices.h"
#include "ui/QuelmApp.h"
#include "ui/RendererChoice.h"
#include "ui/SingleInstance.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <thread>

namespace quelm {

namespace {

QStringList arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Under Wayland the compositor decides whether a window may stay above others, and the
// common ones don't let an application ask. Through XWayland the pin works as on X11,
// so Quelm runs there unless a Qt platform was chosen by hand.
void preferX11ForThePin() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

}  // namespace

int runApp(int argc, char** argv, AppLaunchHook* hook) {
    const LaunchOptions launch = LaunchOptions::parse(arguments(argc, argv));
    if (launch.help && !launch.headless) {
        std::fputs(LaunchOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (launch.headless) return runHeadless(argc, argv);
    if (!LaunchOptions::hasDisplay()) {
        if (launch.demo) {
            std::fputs("quelm: the demo needs a display.\n", stderr);
            return 2;
        }
        std::fputs("quelm: no display here; listening in the terminal instead (quelm --headless --help).\n",
                   stderr);
        return runHeadless(argc, argv);
    }

    preferX11ForThePin();
    RendererChoice renderer(argc, argv);
    QGuiApplication app(argc, argv);
    AppIdentity::apply();
    LegacySettings::moveSavedOldKeys();
    LogCategories::connectLibraries();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quelm"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quelm"));

    // One app per user: a later launch (the browser's sign-in callback, or a second
    // click on the launcher) hands over to the running one.
    SingleInstance instance(SingleInstance::socketPath(launch.instanceName()));
    const QStringList handOver = launch.url ? QStringList{SingleInstance::urlMessage(*launch.url)}
                                            : QStringList{SingleInstance::activateMessage()};
    const SingleInstance::Claim claim = instance.claim(handOver);
    if (claim == SingleInstance::Claim::handedOver) return 0;
    if (claim == SingleInstance::Claim::otherRunning) {
        std::fputs("quelm: another Quelm is running but did not answer.\n", stderr);
        return 1;
    }

    QtScheduler scheduler;
    std::unique_ptr<HttpClient> http = PlatformServices::httpClient(scheduler);
    std::unique_ptr<Account> account;
    std::unique_ptr<ServiceKeys> serviceKeys;
    std::unique_ptr<ServiceSwitch> serviceSwitch;
    std::unique_ptr<OwnServiceController> ownService;
    std::thread keyReader;
    struct JoinReader {
        std::thread& t;
        ~JoinReader() { if (t.joinable()) t.join(); }
    } joinReader{keyReader};
    AppServices services;
    if (hook) {
        QString error;
        if (!hook->start(scheduler, *http, &error)) {
            std::fprintf(stderr, "quelm: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        services = hook->services();
    } else {
        account = Account::create(scheduler, *http, [](const std::string& url) {
            return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
        });
        services.scheduler = &scheduler;
        services.account = account.get();
        services.model.scheduler = &scheduler;
        // The engine's requests go to the Quelm service or to the user's own servers.
        serviceKeys = ServiceKeys::inKeyring();
        serviceSwitch = std::make_unique<ServiceSwitch>(
            scheduler, *http, PlatformServices::aacEncoder(), serviceKeys->provider(ServiceKeys::Which::transcription),
            serviceKeys->provider(ServiceKeys::Which::translation));
        ownService = std::make_unique<OwnServiceController>(*serviceSwitch, *serviceKeys, nullptr);
        // The keyring may ask to be unlocked: its keys are read off the main thread.
        keyReader = std::thread([keys = serviceKeys.get()] { keys->load(); });
        services.model.http = serviceSwitch.get();
        services.model.systemTap = PlatformServices::systemAudio();
        services.model.micTap = PlatformServices::microphone();
        services.model.encoder = serviceSwitch->encoder();
        services.model.heardTextOnly = [own = ownService.get()] { return own->heardTextOnly(); };
        services.ownService = ownService.get();
    }

    // Before the first window: software OpenGL would redraw the whole window every frame.
    renderer.apply();
    QuelmApp quelm(std::move(services));
    // `kill`, Ctrl-C, a closed terminal, a logout or quitting end a running session as
    // Stop does, so what was heard is kept and its files are complete.
    TerminationSignals termination;
    OrderlyQuit orderly(quelm.model(), [] { QCoreApplication::quit(); });
    QObject::connect(&termination, &TerminationSignals::received, &orderly, &OrderlyQuit::request);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &orderly, [&orderly] { orderly.finishBeforeReturning(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &orderly, &OrderlyQuit::finishBeforeReturning);
    QObject::connect(&instance, &SingleInstance::messageReceived, &quelm, &QuelmApp::handleMessage);
    if (hook) hook->beforeShow(quelm);
    if (!quelm.show()) return 1;
    if (launch.url) quelm.handleUrl(*launch.url);
    if (hook) hook->afterShow(quelm);
    return app.exec();
}

}  // namespace quelm
