// runHeadless: the terminal program, composed of the real sources, network and account.
#include "account/Account.h"
#include "app/AppIdentity.h"
#include "app/DefaultEnvironment.h"
#include "app/FileInputSource.h"
#include "app/HeadlessOptions.h"
#include "app/HeadlessRun.h"
#include "app/LanguageTable.h"
#include "app/LegacySettings.h"
#include "app/LogCategories.h"
#include "app/LoggingHttpClient.h"
#include "app/OwnServiceController.h"
#include "app/QtScheduler.h"
#include "app/ServiceKeys.h"
#include "app/ServiceSwitch.h"
#include "app/TerminationSignals.h"
#include "audio/PulseInputCatalog.h"
#include "engine/CurlHttpClient.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <future>

namespace quelm {

namespace {

// The saved settings, copied so that this run's flags do not change them.
std::shared_ptr<QSettings> settingsForThisRun(const QString& folder) {
    // The default QSettings uses the organization and application names set on the application, so
    // this must run after the application identity is applied.
    QSettings saved;
    // The copy is an INI file in the given folder, here the run's temporary directory, so values
    // the run writes never reach the saved settings; only keys under "quelm." are carried over.
    auto copy = std::make_shared<QSettings>(folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    for (const QString& key : saved.allKeys())
        if (key.startsWith(QLatin1String("quelm."))) copy->setValue(key, saved.value(key));
    return copy;
}

// Prints what can be listened to now: the two defaults, then what the sound server offers.
int listInputs() {
    // The two defaults are printed before the sound server is asked, so they appear even when it
    // never answers.
    std::printf("system\tThis computer's audio\nmic\tMicrophone\n");
    PulseInputCatalog catalog;
    // Held in shared pointers that the callback copies, so the promise lives as long as the
    // catalog can still call it, even after this function returns.
    auto first = std::make_shared<std::promise<std::vector<InputEntry>>>();
    auto answered = std::make_shared<std::once_flag>();
    // onChanged may be called again as the list changes; call_once keeps only the first list,
    // since a second set_value on the promise would throw.
    catalog.onChanged = [first, answered](const std::vector<InputEntry>& entries) {
        std::call_once(*answered, [&] { first->set_value(entries); });
    };
    catalog.start();
    auto future = first->get_future();
    // Waits at most five seconds for the first list; a silent sound server makes the listing exit
    // with 1.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fputs("quelm: the sound server did not answer\n", stderr);
        return 1;
    }
    catalog.stop();
    const auto entries = future.get();
    for (const InputEntry& e : entries)
        std::printf("%s\t%s\n", e.choice.id().c_str(), e.label.c_str());
    if (entries.empty()) std::fputs("quelm: no sound server to list outputs, microphones and applications from\n", stderr);
    return 0;
}

// This run's service: the saved choice with the command line's changes. Keys come
// from the environment (taken out of it, so child processes do not inherit them)
// or from the keyring; never from the arguments.
QString chooseService(const HeadlessOptions& options, OwnServiceController& service, ServiceKeys& keys) {
    const bool own = options.service ? *options.service == QLatin1String("own") : service.ownChosen();
    // With the Quelm service, the command-line server and translation options are not applied.
    if (!own) return service.applyForThisRun(false, service.config(), false);
    OwnServiceConfig config = service.config();
    if (!options.serviceUrl.isEmpty()) config.baseUrl = options.serviceUrl.toStdString();
    if (!options.serviceModel.isEmpty()) config.model = options.serviceModel.toStdString();
    if (options.translate) config.translate = parseTranslateKind(options.translate->toStdString()).value_or(TranslateKind::none);
    if (!options.translateModel.isEmpty()) config.chatModel = options.translateModel.toStdString();
    if (!options.translateUrl.isEmpty()) config.libreUrl = options.translateUrl.toStdString();
    // Plain http is allowed when --allow-http is given or when unconfirmedPlainHosts returns
    // nothing for these addresses.
    const bool allowPlain = options.allowHttp ||
                            service.unconfirmedPlainHosts(QString::fromStdString(config.baseUrl),
                                                          QString::fromStdString(translateKindName(config.translate)),
                                                          QString::fromStdString(config.libreUrl))
                                .isEmpty();
    if (QString problem = service.applyForThisRun(true, config, allowPlain); !problem.isEmpty()) {
        // The hint is added only when one of the two addresses is plain http to a local address,
        // the case --allow-http can lift.
        if (urlSafety(config.baseUrl) == UrlSafety::plainLocal || urlSafety(config.libreUrl) == UrlSafety::plainLocal)
            problem += QStringLiteral(" (--allow-http allows plain http to this computer or your network)");
        return problem;
    }
    // Both variables are read before being unset; the keyring is loaded only when the environment
    // lacks the transcription key, or lacks the LibreTranslate key while LibreTranslate is chosen.
    const QByteArray key = qgetenv("QUELM_SERVICE_KEY"), libreKey = qgetenv("QUELM_TRANSLATE_KEY");
    qunsetenv("QUELM_SERVICE_KEY");
    qunsetenv("QUELM_TRANSLATE_KEY");
    if (key.isEmpty() || (config.translate == TranslateKind::libretranslate && libreKey.isEmpty())) keys.load();
    // Keys from the environment are applied after the keyring load, so they take precedence for
    // this run.
    if (!key.isEmpty()) keys.useForThisRun(ServiceKeys::Which::transcription, key.toStdString());
    if (!libreKey.isEmpty()) keys.useForThisRun(ServiceKeys::Which::translation, libreKey.toStdString());
    return {};
}

}  // namespace

int runHeadless(int argc, char** argv) {
    // The application object comes first: arguments, settings and the event loop all need it.
    QCoreApplication app(argc, argv);
    AppIdentity::apply();
    LegacySettings::moveSavedOldKeys();
    LogCategories::connectLibraries();
    QString error;
    const HeadlessOptions options = HeadlessOptions::parse(app.arguments().mid(1), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quelm: %s\n%s\n", qPrintable(error), qPrintable(HeadlessOptions::usage()));
        // A bad command line exits with 2 after the message and the usage text; --help,
        // --list-languages and --list-inputs exit before any network or audio is set up.
        return 2;
    }
    if (options.help) {
        std::printf("%s\n", qPrintable(HeadlessOptions::usage()));
        return 0;
    }
    if (options.listLanguages) {
        std::printf("auto\tAuto-detect (source only)\n");
        for (const auto& language : LanguageTable::sorted())
            std::printf("%s\t%s\n", qPrintable(language.code), qPrintable(language.name));
        return 0;
    }

    if (options.listInputs) return listInputs();

    QtScheduler scheduler;
    LoggingHttpClient http(std::make_unique<CurlHttpClient>(scheduler));
    QTemporaryDir scratch;
    // Null until the HeadlessRun exists and again once the event loop ends, so a file end reported
    // outside that span is ignored.
    HeadlessRun* session = nullptr;
    // The stored sign-in of the desktop app; signing in needs the desktop app.
    auto account = Account::create(scheduler, http, [](const std::string&) { return false; });

    ModelEnvironment env = makeDefaultEnvironment(scheduler, http, *account);
    // The engine's requests go to the Quelm service or to the user's own servers.
    auto keys = ServiceKeys::inKeyring();
    // The switch wraps the real HTTP client and encoder; the environment then uses the switch's
    // versions so every engine request goes through it.
    ServiceSwitch serviceSwitch(scheduler, http, env.encoder, keys->provider(ServiceKeys::Which::transcription),
                                keys->provider(ServiceKeys::Which::translation));
    env.http = &serviceSwitch;
    env.encoder = serviceSwitch.encoder();
    if (!options.file.isEmpty()) {
        auto file = std::make_unique<FileInputSource>(options.file.toStdString(), options.fileSpeed);
        // The file may report its end on any thread; posting moves the call onto the scheduler
        // before the session is touched.
        file->onEnded = [&scheduler, &session] {
            scheduler.post([&session] {
                if (session) session->sourceEnded();
            });
        };
        env.systemTap = std::move(file);
    }
    env.settings = settingsForThisRun(scratch.path());
    // Built before env is moved into the model, since it reads env.settings; declared before the
    // model, it is destroyed after it, as heardTextOnly captures it by reference.
    OwnServiceController service(serviceSwitch, *keys, env.settings);
    if (QString problem = chooseService(options, service, *keys); !problem.isEmpty()) {
        std::fprintf(stderr, "quelm: %s\n", qPrintable(problem));
        return 2;
    }
    env.heardTextOnly = [&service] { return service.heardTextOnly(); };
    AppModel model(std::move(env));

    // A file plays as the system tap, so the input is forced to system and --input is ignored.
    if (!options.file.isEmpty())
        model.setInputSource(InputSource::system);
    else if (options.input)
        model.setInputChoice(*options.input);
    if (options.source) model.setSourceLang(*options.source);
    if (options.target) model.setTargetLang(*options.target);

    HeadlessRun run(model, scheduler, stdout);
    run.setShowLag(options.showLag);
    session = &run;
    int exitCode = 0;
    // Stores the code and ends the event loop; app.exec then returns and the stored code becomes
    // the process exit code.
    QObject::connect(&run, &HeadlessRun::finished, &app, [&](int code) {
        exitCode = code;
        app.exit(code);
    });

    // Ctrl-C, SIGTERM or a closed terminal (SIGHUP) stops as Stop does.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &run, [&run] { run.interrupt(); });

    std::printf("-- %s → %s, %s\n", qPrintable(model.languageName(model.sourceLang())),
                qPrintable(model.languageName(model.targetLang())),
                qPrintable(options.file.isEmpty() ? model.inputId() : QStringLiteral("file ") + options.file));
    std::fflush(stdout);
    // The stored sign-in is read off the main thread; the first request needs its token,
    // so listening begins once the account knows whether there is one.
    bool begun = false;
    TimerHandle giveUp;
    // beginOnce can be reached by the sign-in signal, the timer, or both; begun lets only the
    // first call start the run.
    auto beginOnce = [&] {
        if (begun) return;
        begun = true;
        // The warning appears only when the account has answered and says not signed in; the run
        // begins anyway.
        if (!service.ownChosen() && account->signedIn().isValid() && !account->signedIn().toBool())
            std::fputs("quelm: not signed in, so the translation service may refuse; "
                       "sign in once in the desktop app (quelm).\n",
                       stderr);
        run.begin(options.durationSec);
    };
    // Begins at once when no sign-in is needed or its state is already known; post defers it until
    // the event loop runs.
    if (service.ownChosen() || account->signedIn().isValid()) {
        scheduler.post(beginOnce);
    } else {
        QObject::connect(account.get(), &Account::signedInChanged, &run, beginOnce);
        giveUp = scheduler.after(5.0, beginOnce);  // a keyring that never answers must not hang the run
    }
    app.exec();
    session = nullptr;
    return exitCode;
}

}  // namespace quelm
