#include "account/Account.h"
#include "account/SecretStore.h"
#include "app/AppModel.h"
#include "app/QtScheduler.h"
#include "backend-standin/BackendStandin.h"
#include "engine/CurlHttpClient.h"
#include "tests/fakes/FakeAudioSource.h"
#include "tests/fakes/MemorySecretStore.h"
#include "ui/AccountBridge.h"
#include "ui/QuelmApp.h"
#include "ui/SingleInstance.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace quelm {
namespace {

// The path comes from the QUELM_PROGRAM macro, so the test starts the program that was built, not
// one found on PATH.
const QString program = QStringLiteral(QUELM_PROGRAM);

// Where a launch of the program finds the running one, when its runtime folder is `dir`.
QString socketIn(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("quelm.socket")); }

// A launch of the real program, as the browser or the launcher starts it.
class Launch {
public:
    // Setting XDG_RUNTIME_DIR to the test's folder makes the child look for the socket that
    // socketIn(runtime) names. The offscreen platform lets it run without a display.
    // ForwardedChannels puts its output into the test log. start() does not wait, so the child
    // runs while the test goes on.
    Launch(const QTemporaryDir& runtime, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(program, args);
    }
    // Kills a child that is still running when the Launch goes away, waiting up to 2 s, so a
    // failed or hung test leaves no program behind.
    ~Launch() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Serves the running side's events until the launch has exited; its exit code.
    int exitCode() {
        // Gives the child up to 15 s. Both a timeout and a crash return -1, so neither can pass as
        // exit code 0.
        if (!QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, 15000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
};

TEST(HandOff, ASecondLaunchDeliversItsUrlToTheRunningOneAndExits) {
    QTemporaryDir runtime;
    SingleInstance running(socketIn(runtime));
    // A fresh temporary folder has no socket yet, so this process must become the primary and the
    // launch below becomes the second one.
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    // Connected before the launch starts, so the child's message cannot arrive unheard.
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    const QString url = QStringLiteral("quelm://auth-callback?code=4f1c2a");
    Launch second(runtime, {url});
    EXPECT_EQ(second.exitCode(), 0);
    // The child may exit before its message is read here, so the test waits for the message
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    // Exactly one message, made of "url " followed by the URL as passed on the command line.
    EXPECT_EQ(received, QStringList{QStringLiteral("url ") + url});
}

TEST(HandOff, ALaunchWithoutAUrlBringsTheRunningWindowForward) {
    QTemporaryDir runtime;
    SingleInstance running(socketIn(runtime));
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    Launch second(runtime, {});
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    // With no URL among its arguments, the second launch only asks the running one to come
    // forward.
    EXPECT_EQ(received, QStringList{QStringLiteral("activate")});
}

// The app as it runs, against the stand-in; its "browser" opens the authorize URL,
// follows it to the quelm: URL and launches the real program with it, as a browser
// with the URL scheme registered does.
TEST(HandOff, SignsInThroughTheBrowserFlowAgainstTheStandIn) {
    QTemporaryDir runtime;
    QTemporaryDir data;
    BackendStandin standin;
    ASSERT_TRUE(standin.start());
    QtScheduler scheduler;
    CurlHttpClient http(scheduler);
    TokenBox tokens;

    // Set on the main thread by the task posted below and read there by qWaitFor, so no lock is
    // needed.
    std::unique_ptr<Launch> callback;
    // The destructor joins every fetch thread. `browser` is declared after `runtime`, `scheduler`
    // and `callback`, which those threads use by reference, so they are joined before any of them
    // is destroyed.
    struct Visits {
        std::vector<std::thread> threads;
        ~Visits() {
            for (auto& t : threads) t.join();
        }
    } browser;
    Account::Services s;
    s.scheduler = &scheduler;
    s.http = &http;
    s.tokens = &tokens;
    s.store = std::make_shared<MemorySecretStore>();
    s.clock = [] { return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch()); };
    s.tempDir = data.path().toStdString();
    s.openUrl = [&](const std::string& url) {
        // The fetch runs on its own thread so that the blocking HTTP call does not stop the Qt
        // event loop.
        browser.threads.emplace_back([&, url] {
            const auto path = url.find('/', std::string("http://").size());
            httplib::Client client(url.substr(0, path));
            auto result = client.Get(url.substr(path));
            // httplib does not follow redirects by default, so the Location header still holds the
            // quelm: URL. A failed request leaves it empty.
            const std::string location = result ? result->get_header_value("Location") : std::string();
            // Posted to the scheduler so that the Launch, and its QProcess, is created on the main
            // thread rather than on the fetch thread.
            scheduler.post([&, location] {
                callback = std::make_unique<Launch>(runtime, QStringList{QString::fromStdString(location)});
            });
        });
        // Reports the URL as opened, as a browser that accepted it would.
        return true;
    };
    Account account(BackendConfig{standin.url(), standin.publishableKey()}, std::move(s));

    AppServices services;
    services.scheduler = &scheduler;
    services.account = &account;
    services.settings = std::make_shared<QSettings>(data.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    services.model.scheduler = &scheduler;
    services.model.http = &http;
    services.model.systemTap = std::make_unique<FakeAudioSource>();
    services.model.micTap = std::make_unique<FakeAudioSource>();
    services.model.settings = services.settings;
    services.model.sessionsDir = data.filePath(QStringLiteral("Quelm"));
    QuelmApp app(std::move(services));
    // Claims the socket in the same folder the callback launch will search, so its message reaches
    // this app.
    SingleInstance running(socketIn(runtime));
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    QObject::connect(&running, &SingleInstance::messageReceived, &app, &QuelmApp::handleMessage);
    ASSERT_TRUE(app.show());
    // Sign-in starts only once the account has settled on signed out, not while its state is still
    // unknown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(false); }, 5000));

    app.account().signInWithAppleWeb();
    // signInWithAppleWeb calls openUrl, and the fake browser then posts the launch. Waiting for it
    // first means the callback launch exists before its exit code is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callback != nullptr; }, 10000));
    EXPECT_EQ(callback->exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(true); }, 10000));
    EXPECT_TRUE(tokens.value().has_value());
    auto* root = app.window()->findChild<QObject*>(QStringLiteral("rootContent"));
    ASSERT_TRUE(root);
    // The root loader's item becomes the main view once the account reports signed in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return root->property("item").value<QObject*>()->objectName() == QStringLiteral("mainView"); }, 5000));
}

}  // namespace
}  // namespace quelm
