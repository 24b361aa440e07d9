// The sign-in view: the button, the failure text and its "cancel" rule, and a sign-in
// completed by the browser's callback URL.
#include "tests/ui/AppRig.h"
#include "account/UrlCoding.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

// The callback the service sends the browser back to: the attempt's redirect URL,
// which carries its state, and what the service adds.
QString callbackFor(const std::string& authorizeUrl, const std::string& added) {
    return QString::fromStdString(urlParameters(authorizeUrl)["redirect_to"] + "&" + added);
}

struct FailureCase {
    AccountError::Kind kind;
    const char* description;
    const char* shown;  // nullptr: nothing is shown
};

class SignInFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SignInFailures, AreShownUnlessTheUserCancelled) {
    const FailureCase& c = GetParam();
    const auto text = AccountBridge::failureText(AccountError::make(c.kind, c.description));
    if (c.shown) {
        EXPECT_EQ(text, std::optional<QString>(QString::fromUtf8(c.shown)));
    } else {
        EXPECT_EQ(text, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SignInFailures,
    ::testing::Values(
        FailureCase{AccountError::Kind::network, "Could not connect to the server.",
                    "Sign-in failed: Could not connect to the server."},
        FailureCase{AccountError::Kind::service, "The user canceled the sign-in.", nullptr},
        FailureCase{AccountError::Kind::service, "Sign-in CANCELLED in the browser", nullptr},
        // A cancelled attempt (a newer one replaced it) is never reported, whatever it says.
        FailureCase{AccountError::Kind::cancelled, "Superseded.", nullptr},
        FailureCase{AccountError::Kind::timedOut, "The browser didn't come back to Quelm in time.",
                    "Sign-in failed: The browser didn't come back to Quelm in time."},
        FailureCase{AccountError::Kind::service, "", "Sign-in failed: "}));

TEST(SignInView, ShowsTheNameTaglineAndButton) {
    AppRig rig;
    EXPECT_EQ(rig.text(QStringLiteral("productName")), QStringLiteral("Quelm"));
    EXPECT_EQ(rig.text(QStringLiteral("tagline")), QStringLiteral("Hold your phone up.\nUnderstand the room."));
    EXPECT_TRUE(rig.shows(QStringLiteral("signInButton")));
    EXPECT_FALSE(rig.shows(QStringLiteral("signInError")));
    EXPECT_EQ(rig.item(QStringLiteral("signInButton"))->height(), 50);
    EXPECT_EQ(rig.item(QStringLiteral("signInButton"))->width(), 400 - 64);

    // A larger window keeps the view's own area, centred.
    rig.window()->resize(700, 800);
    rig.layout();
    QQuickItem* button = rig.item(QStringLiteral("signInButton"));
    EXPECT_EQ(button->width(), 400 - 64);
    EXPECT_NEAR(button->mapToScene(QPointF(button->width() / 2, 0)).x(), 350, 0.5);
}

TEST(SignInView, ShowsAFailureUntilTheNextPress) {
    AppRig rig;
    rig.browserOpens = false;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_TRUE(rig.shows(QStringLiteral("signInError")));
    EXPECT_EQ(rig.text(QStringLiteral("signInError")), QStringLiteral("Sign-in failed: Couldn't open the web browser."));

    // The next press clears it at once, while its own attempt is still under way.
    rig.browserOpens = true;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    EXPECT_EQ(rig.opened.size(), 2u);
    EXPECT_FALSE(rig.shows(QStringLiteral("signInError")));
}

TEST(SignInView, APressDuringAnAttemptStartsANewOneWithoutReportingTheOld) {
    AppRig rig;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    EXPECT_EQ(rig.opened.size(), 2u);
    EXPECT_FALSE(rig.shows(QStringLiteral("signInError")));
}

TEST(SignInView, AFailureTheServiceSendsBackIsShown) {
    AppRig rig;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    rig.app->handleUrl(
        callbackFor(rig.opened.back(), "error=server_error&error_description=Unable%20to%20exchange%20external%20code"));
    rig.settle();
    EXPECT_EQ(rig.text(QStringLiteral("signInError")),
              QStringLiteral("Sign-in failed: Unable to exchange external code"));
}

TEST(SignInView, TheBrowsersCallbackCompletesTheSignIn) {
    AppRig rig;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_NE(rig.opened[0].find("provider=apple"), std::string::npos);
    EXPECT_NE(rig.opened[0].find("redirect_to=quelm"), std::string::npos);

    // Other URLs are not the sign-in's business.
    rig.app->handleUrl(QStringLiteral("https://example.com/?code=abc"));
    rig.settle();
    const std::size_t before = rig.http.count();

    // Nor is a quelm: link without the attempt's state.
    rig.app->handleUrl(QStringLiteral("quelm://auth-callback?code=planted"));
    rig.settle();
    EXPECT_EQ(rig.http.count(), before);

    rig.app->handleUrl(callbackFor(rig.opened[0], "code=abc"));
    rig.settle();
    ASSERT_EQ(rig.http.count(), before + 1);
    const HttpRequest& exchange = rig.http.request(before);
    EXPECT_NE(exchange.url.find("/token?grant_type=pkce"), std::string::npos);
    EXPECT_NE(exchange.body.find("\"auth_code\":\"abc\""), std::string::npos);
    rig.http.respond(before, FakeHttpClient::ok(testkit::tokenAnswer("access-2", "refresh-2", testkit::epoch + 3600)));
    rig.settle();
    EXPECT_EQ(rig.object(QStringLiteral("rootContent"))->property("item").value<QObject*>()->objectName(),
              QStringLiteral("mainView"));
    EXPECT_EQ(rig.tokens.value(), std::optional<std::string>("access-2"));
}

}  // namespace
}  // namespace quelm
