// The offline demo signs in against its own stand-in, through its in-process browser.
#include "account/Account.h"
#include "app/QtScheduler.h"
#include "demo/DemoMode.h"
#include "engine/CurlHttpClient.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(Demo, SignsInWithoutABrowserOrANetwork) {
    QtScheduler scheduler;
    CurlHttpClient loopback(scheduler);
    DemoMode demo(scheduler, &loopback, 1);
    QString error;
    ASSERT_TRUE(demo.start(&error)) << error.toStdString();
    // The check waits until the account knows its state, since it starts out unknown, and the demo
    // begins signed out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo.account().signedInKnown(); }, 5000));
    EXPECT_EQ(demo.account().signedInState(), std::optional<bool>(false));

    std::optional<AccountError> failure;
    bool done = false;
    // The callback records the outcome and marks completion. The wait allows up to 10 s for the
    // in-process sign-in.
    demo.account().signInWithAppleWeb([&](std::optional<AccountError> e) {
        failure = std::move(e);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // failure->message is only read when the expectation fails, that is, when a failure is
    // present.
    EXPECT_FALSE(failure.has_value()) << failure->message;
    EXPECT_TRUE(QTest::qWaitFor([&] { return demo.account().signedInState() == std::optional<bool>(true); }, 5000));
    // A completed sign-in leaves a token stored in the account's token box.
    EXPECT_TRUE(demo.account().tokenBox().value().has_value());
}

}  // namespace
}  // namespace quelm
