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

#include <algorithm>
#include <set>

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

bool saysReply(const CaptionLine& line) {
    for (const DemoReply& reply : DemoScript::replies())
        if (line.dst.toStdString() == reply.line.dst) return true;
    return false;
}

// Listening to both: the conversation from the computer, the user's replies from the
// microphone, in the one column, the replies marked as the user's.
TEST(DemoEndToEnd, ABothSessionShowsTheConversationAndTheUsersReplies) {
    QtScheduler scheduler;
    CurlHttpClient loopback(scheduler);
    DemoMode demo(scheduler, &loopback, 1);
    QString error;
    ASSERT_TRUE(demo.start(&error)) << error.toStdString();
    QuelmApp app(demo.services(4.0));
    ASSERT_TRUE(app.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(false); }, 5000));
    app.account().signInWithAppleWeb();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.account().signedIn() == QVariant(true); }, 5000));

    app.model().setInputSourceText(QStringLiteral("both"));
    app.model().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().running(); }, 5000));
    // Two replies, the second said well into the conversation.
    const auto& lines = app.model().lines();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::count_if(lines.begin(), lines.end(), [](const CaptionLine& l) { return l.mine; }) >= 2; },
        60000));
    app.model().stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.model().running(); }, 30000));

    int mine = 0;
    int theirs = 0;
    std::set<QString> seen;
    for (const CaptionLine& line : lines) {
        // Only the replies are the user's: no line of the conversation comes from the microphone.
        EXPECT_EQ(line.mine, saysReply(line)) << line.dst.toStdString();
        EXPECT_TRUE(seen.insert(line.dst).second) << "twice: " << line.dst.toStdString();
        (line.mine ? mine : theirs) += 1;
        // The user's lines carry no speaker dot: the label says who spoke.
        if (line.mine) EXPECT_FALSE(line.speaker.has_value());
    }
    EXPECT_GE(mine, 2);
    EXPECT_GE(theirs, 5);
    // The replies come in the order they were said, each after the line it answers.
    const auto indexOf = [&](const std::string& dst) {
        return std::find_if(lines.begin(), lines.end(), [&](const CaptionLine& l) { return l.dst.toStdString() == dst; }) -
               lines.begin();
    };
    const auto& replies = DemoScript::replies();
    EXPECT_LT(indexOf(replies[0].line.dst), indexOf(replies[1].line.dst));
    EXPECT_GT(indexOf(replies[1].line.dst), indexOf(DemoScript::lines()[replies[1].after].dst));
}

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
