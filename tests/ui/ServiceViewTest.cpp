// The Service sheet: choosing your own server, the https rule with its one-time
// confirmation for plain http on this computer or the local network, and the main
// view without sign-in while your own server is chosen.
#include "tests/ui/AppRig.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

QString loadedView(const AppRig& rig) {
    auto* loader = rig.object(QStringLiteral("rootContent"));
    auto* view = loader ? loader->property("item").value<QObject*>() : nullptr;
    return view ? view->objectName() : QString();
}

void type(AppRig& rig, const char* field, const QString& text) {
    QObject* o = rig.object(QString::fromLatin1(field));
    ASSERT_TRUE(o) << field;
    o->setProperty("text", text);
    rig.layout();
}

// Opens the sheet from the sign-in view and chooses "Your own server" with this address.
void chooseOwn(AppRig& rig, const QString& url) {
    ASSERT_EQ(loadedView(rig), QStringLiteral("signInView"));
    rig.click(rig.item(QStringLiteral("useOwnServer")));
    rig.settle();
    ASSERT_TRUE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_EQ(rig.property(QStringLiteral("serviceOwn"), "text").toString(), QStringLiteral("Your own server"));
    rig.click(rig.item(QStringLiteral("serviceOwn")));
    ASSERT_TRUE(rig.property(QStringLiteral("serviceOwn"), "checked").toBool());
    type(rig, "serviceUrl", url);
    type(rig, "serviceModel", QStringLiteral("whisper-1"));
}

void save(AppRig& rig) {
    rig.click(rig.item(QStringLiteral("serviceSave")));
    rig.settle();
}

struct PlainCase {
    const char* url;
    const char* host;  // shown in the confirmation
};

class ServicePlainHttp : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ServicePlainHttp, ToThisComputerOrTheLocalNetworkNeedsTheUsersLeaveOnce) {
    const PlainCase& c = GetParam();
    AppRig rig(AppRig::Options{.serviceChoice = true});
    chooseOwn(rig, QString::fromLatin1(c.url));

    ASSERT_TRUE(rig.shows(QStringLiteral("servicePlainHttp")));
    EXPECT_EQ(rig.text(QStringLiteral("servicePlainHttp")),
              QStringLiteral("Send audio over plain http to %1 (on this computer or your own network)").arg(c.host));
    // Saving without the confirmation says what is missing and keeps the sheet open.
    save(rig);
    EXPECT_EQ(rig.text(QStringLiteral("serviceError")), QStringLiteral("Confirm plain http to %1.").arg(c.host));
    EXPECT_TRUE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_FALSE(rig.ownService->ownChosen());
    EXPECT_EQ(loadedView(rig), QStringLiteral("signInView"));

    rig.click(rig.item(QStringLiteral("servicePlainHttp")));
    save(rig);
    EXPECT_FALSE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_TRUE(rig.ownService->ownChosen());
    EXPECT_EQ(rig.ownService->baseUrl(), QString::fromLatin1(c.url));
    // No sign-in: the main view shows while the account stays signed out.
    EXPECT_EQ(loadedView(rig), QStringLiteral("mainView"));
    EXPECT_FALSE(rig.account->signedIn().toBool());

    // Asked once: the sheet opened again does not ask for that host again.
    QMetaObject::invokeMethod(rig.object(QStringLiteral("serviceSheet")), "open");
    rig.settle();
    ASSERT_TRUE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_EQ(rig.text(QStringLiteral("serviceUrl")), QString::fromLatin1(c.url));
    EXPECT_FALSE(rig.shows(QStringLiteral("servicePlainHttp")));
    save(rig);
    EXPECT_FALSE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_EQ(rig.text(QStringLiteral("serviceError")), QString());
}

INSTANTIATE_TEST_SUITE_P(, ServicePlainHttp,
                         ::testing::Values(PlainCase{"http://127.0.0.1:8080", "127.0.0.1"},
                                           PlainCase{"http://localhost:8080", "localhost"},
                                           PlainCase{"http://192.168.1.20:8080", "192.168.1.20"},
                                           PlainCase{"http://[::1]:8080", "::1"}));

TEST(ServiceView, RefusesPlainHttpToAPublicAddressAndTakesHttps) {
    AppRig rig(AppRig::Options{.serviceChoice = true});
    chooseOwn(rig, QStringLiteral("http://speech.example.com:8080"));
    // Nothing to confirm: plain http to the internet is not offered at all.
    EXPECT_FALSE(rig.shows(QStringLiteral("servicePlainHttp")));
    save(rig);
    EXPECT_EQ(rig.text(QStringLiteral("serviceError")),
              QStringLiteral("Use an https:// address for your transcription server "
                             "(plain http only on this computer or your local network)."));
    EXPECT_TRUE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_FALSE(rig.ownService->ownChosen());
    EXPECT_EQ(loadedView(rig), QStringLiteral("signInView"));

    type(rig, "serviceUrl", QStringLiteral("https://speech.example.com"));
    EXPECT_FALSE(rig.shows(QStringLiteral("servicePlainHttp")));
    save(rig);
    EXPECT_FALSE(rig.shows(QStringLiteral("serviceView")));
    EXPECT_TRUE(rig.ownService->ownChosen());
    EXPECT_EQ(loadedView(rig), QStringLiteral("mainView"));
    EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.service")).toString(), QStringLiteral("own"));
}

TEST(ServiceView, TheSavedOwnServerOpensOnTheMainViewWithoutSignInAndQuelmBringsSignInBack) {
    AppRig rig(AppRig::Options{.settings = {{"quelm.service", "own"},
                                            {"quelm.service.url", "https://speech.example.com"},
                                            {"quelm.service.model", "whisper-1"},
                                            {"quelm.service.translate", "none"}},
                               .serviceChoice = true});
    EXPECT_EQ(loadedView(rig), QStringLiteral("mainView"));
    EXPECT_FALSE(rig.account->signedIn().toBool());

    // Back to the Quelm service: signing in is needed again.
    QMetaObject::invokeMethod(rig.object(QStringLiteral("serviceSheet")), "open");
    rig.settle();
    ASSERT_TRUE(rig.property(QStringLiteral("serviceOwn"), "checked").toBool());
    rig.click(rig.item(QStringLiteral("serviceQuelm")));
    save(rig);
    EXPECT_FALSE(rig.ownService->ownChosen());
    EXPECT_EQ(loadedView(rig), QStringLiteral("signInView"));
}

}  // namespace
}  // namespace quelm
