// `quelm --demo` end to end: the real app, engine and views, signed in against the
// stand-in, listening to the built-in recording with the simulated service answering.
#include "account/Account.h"
#include "app/AppModel.h"
#include "app/QtScheduler.h"
#include "demo/DemoAutostart.h"
#include "demo/DemoMode.h"
#include "demo/DemoScript.h"
#include "engine/CurlHttpClient.h"
#include "ui/AccountBridge.h"
#include "ui/QuelmApp.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

class DemoEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoEndToEnd, ASessionShowsTheConversationLineByLine) {
    QtScheduler scheduler;
    CurlHttpClient loopback(scheduler);
    DemoMode demo(scheduler, &loopback, 1);
    QString error;
    ASSERT_TRUE(demo.start(&error)) << error.toStdString();
    // The recording plays four times as fast, so the test takes seconds.
    QuelmApp app(demo.services(4.0));
    ASSERT_TRUE(app.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(false); }, 5000));
    app.account().signInWithAppleWeb();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(true); }, 5000));

    app.model().setInputSourceText(QString::fromLatin1(GetParam()));
    app.model().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().running(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.model().lines().size() >= 3; }, 30000));

    // What is shown is the script, in order, whole lines or the tail of the first (the
    // engine needs a moment of sound before it tells speech).
    const auto& script = DemoScript::lines();
    const auto& lines = app.model().lines();
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(lines[i].src.toStdString(), script[i].src);
        EXPECT_EQ(lines[i].dst.toStdString(), script[i].dst);
    }
    EXPECT_TRUE(QString::fromStdString(script[0].dst).endsWith(lines[0].dst)) << lines[0].dst.toStdString();
    // Two people speak: the lines carry their dots.
    EXPECT_EQ(lines[2].speaker, std::optional<int>(2));
    EXPECT_TRUE(app.model().multiSpeaker());

    app.model().stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.model().running(); }, 30000));
    EXPECT_EQ(app.model().status(), QStringLiteral("stopped"));
}

INSTANTIATE_TEST_SUITE_P(BothInputs, DemoEndToEnd, ::testing::Values("system", "mic"));

// `quelm --demo --sign-in` and `--start`: signed in, and listening, without a click.
TEST(DemoAutostart, SignsInAndStartsListeningWhenAsked) {
    for (const bool listen : {false, true}) {
        QtScheduler scheduler;
        CurlHttpClient loopback(scheduler);
        DemoMode demo(scheduler, &loopback, 1);
        QString error;
        ASSERT_TRUE(demo.start(&error)) << error.toStdString();
        QuelmApp app(demo.services(4.0));
        ASSERT_TRUE(app.show());
        DemoAutostart autostart(app, listen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(true); }, 5000)) << listen;
        if (listen) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return app.model().lines().size() >= 1; }, 30000));
            app.model().stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !app.model().running(); }, 30000));
        } else {
            QTest::qWait(200);
            EXPECT_FALSE(app.model().running());
        }
    }
}

}  // namespace
}  // namespace quelm
