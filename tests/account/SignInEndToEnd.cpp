/*
 * Drives the account code through whole sign-in lifetimes against a live HTTP service held by
 * LiveAccountRig. The rig launches the account, follows browser URLs, moves a wall clock, pumps
 * the event loop and reads the session file. The service records every call, and the tests inspect
 * those calls. The tests cover PKCE sign-in, how the session is stored, refresh at launch and
 * while running, rotation of refresh tokens, sign-out on the service and offline, and rejection of
 * bad redirects and corrupt files.
 */
#include "tests/account/LiveAccountRig.h"
#include "account/Pkce.h"
#include "account/UrlCoding.h"

#include <sys/stat.h>

#include <fstream>

namespace quelm {
namespace {

using testkit::LiveAccountRig;

// Returns only the permission bits. The return of stat is ignored, so a path that cannot be read
// yields 0 from the zeroed struct.
unsigned fileMode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SignInEndToEnd, SignsInThroughTheBrowserAndStaysSignedInAcrossARestart) {
    LiveAccountRig rig;
    rig.launch();
    // A fresh launch with no session file starts signed out.
    EXPECT_EQ(rig.account->signedInState(), false);

    ASSERT_TRUE(rig.signIn());
    const auto user = rig.standin->signingInUser().id;
    EXPECT_EQ(rig.account->userId(), user);
    ASSERT_TRUE(rig.tokens.value());

    // The stand-in saw a PKCE sign-in: an S256 challenge at authorize, its verifier at
    // exchange; and the redirect it sent back carried the attempt's state.
    auto params = urlParameters(rig.opened.at(0));
    // The redirect_to the account put in the opened URL is the one the service received at
    // authorize.
    EXPECT_EQ(rig.standin->calls("GET", "/auth/v1/authorize").at(0).query["redirect_to"], params["redirect_to"]);
    // rfind with position 0 returns 0 only when the string begins with the prefix.
    EXPECT_EQ(params["redirect_to"].rfind("quelm://auth-callback?state=", 0), 0u);
    EXPECT_EQ(params["code_challenge_method"], "s256");
    auto exchange = rig.standin->calls("POST", "/auth/v1/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].query["grant_type"], "pkce");
    EXPECT_EQ(exchange[0].status, 200);
    // Hashing the verifier sent at exchange must give the challenge sent at authorize. This ties
    // the exchange to the same attempt.
    EXPECT_EQ(Pkce::challengeFor(nlohmann::json::parse(exchange[0].body)["code_verifier"].get<std::string>()),
              params["code_challenge"]);

    // The session is kept in a file only its owner can read, and never in the clear elsewhere.
    ASSERT_TRUE(rig.sessionFileExists());
    // The file mode must be exactly owner read and write.
    EXPECT_EQ(fileMode(rig.sessionFile()), 0600u);
    auto stored = rig.storedSession();
    ASSERT_TRUE(stored);
    // The only refresh token the service still accepts is the one on disk, so the file holds the
    // live token.
    EXPECT_EQ(rig.standin->usableRefreshTokens(user), std::vector<std::string>{(*stored)["refresh_token"]});

    const auto token = rig.tokens.value();
    // Clearing the tokens before relaunching shows that the launch loads them from the file.
    rig.tokens.set(std::nullopt);
    rig.launch();
    EXPECT_EQ(rig.account->signedInState(), true);
    EXPECT_EQ(rig.tokens.value(), token);
    // Still one token call, so the relaunch used the stored session without refreshing it.
    EXPECT_EQ(rig.standin->calls("POST", "/auth/v1/token").size(), 1u);
}

TEST(SignInEndToEnd, AnExpiredSessionAtLaunchIsRefreshedAndOnlyTheNewestRefreshTokenIsKept) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    const auto user = rig.standin->signingInUser().id;
    const auto firstRefresh = (*rig.storedSession())["refresh_token"].get<std::string>();
    const auto firstToken = rig.tokens.value();

    // The account is dropped before the clock moves, so the next launch starts from the stored
    // file alone.
    rig.account.reset();
    rig.wall += 2 * 3600;
    rig.launch();
    // At once signed in with the stored session, then its token is renewed.
    EXPECT_EQ(rig.account->signedInState(), true);
    // Signed in at once from the file, and the refresh then replaces the access token in the
    // background.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.tokens.value() != firstToken; }));
    auto stored = (*rig.storedSession())["refresh_token"].get<std::string>();
    EXPECT_NE(stored, firstRefresh);
    // The older refresh token is no longer usable, so the service rotated it on refresh.
    EXPECT_EQ(rig.standin->usableRefreshTokens(user), std::vector<std::string>{stored});

    // While the program runs, the token is renewed before it runs out.
    const auto secondToken = rig.tokens.value();
    // Advancing 60 seconds short of an hour still triggers a renewal, so refresh runs ahead of the
    // token's end.
    rig.passTime(3600 - 60);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.tokens.value() != secondToken; }));
    EXPECT_EQ(rig.account->signedInState(), true);
    auto third = (*rig.storedSession())["refresh_token"].get<std::string>();
    EXPECT_EQ(rig.standin->usableRefreshTokens(user), std::vector<std::string>{third});

    // A restart much later still works, because the newest token was the one kept.
    rig.account.reset();
    rig.wall += 24 * 3600;
    rig.launch();
    // Four token calls by now: the sign-in exchange, the refresh at the second launch, the one
    // while running, and the one at this launch.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.standin->calls("POST", "/auth/v1/token").size() == 4u; }));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.storedSession() && (*rig.storedSession())["refresh_token"] != third; }));
    EXPECT_EQ(rig.account->signedInState(), true);
    EXPECT_EQ(rig.standin->calls("POST", "/auth/v1/token").back().status, 200);
}

TEST(SignInEndToEnd, ASessionEndedOnTheServiceSignsOutAtTheNextRefresh) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    // The user's sessions end on the service while the local session stays, so only the next
    // refresh can find out.
    rig.standin->endSessions(rig.standin->signingInUser().id);
    rig.passTime(3600);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.account->signedInState() == false; }));
    EXPECT_FALSE(rig.tokens.value());
    EXPECT_FALSE(rig.account->userId());
    EXPECT_FALSE(rig.sessionFileExists());
    // The refresh is refused with status 400, and that refusal clears the tokens, the user id and
    // the file.
    EXPECT_EQ(rig.standin->calls("POST", "/auth/v1/token").back().status, 400);
}

TEST(SignInEndToEnd, AnUnreachableServiceKeepsTheSession) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    const auto token = rig.tokens.value();
    // With the service stopped, the refresh fails to connect rather than being refused. That must
    // not sign out.
    rig.standin->stop();
    rig.passTime(3700);
    bool refreshed = false;
    // The callback still runs when the refresh fails, which lets the test wait on it.
    rig.account->refreshToken([&] { refreshed = true; });
    ASSERT_TRUE(rig.pumpUntil([&] { return refreshed; }));
    EXPECT_EQ(rig.account->signedInState(), true);
    EXPECT_EQ(rig.tokens.value(), token);
    EXPECT_TRUE(rig.storedSession());

    // Back online, the next refresh renews it.
    ASSERT_TRUE(rig.standin->start(rig.standin->port()));
    refreshed = false;
    rig.account->refreshToken([&] { refreshed = true; });
    ASSERT_TRUE(rig.pumpUntil([&] { return refreshed; }));
    EXPECT_NE(rig.tokens.value(), token);
}

TEST(SignInEndToEnd, SignOutEndsEverySessionOfTheUserOnTheService) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    // A second sign-in makes a second live session for the same user on the service.
    ASSERT_TRUE(rig.signIn());  // a second device, as far as the service knows
    const auto user = rig.standin->signingInUser().id;
    EXPECT_EQ(rig.standin->liveSessions(user), 2);

    bool done = false;
    rig.account->signOut([&] { done = true; });
    ASSERT_TRUE(rig.pumpUntil([&] { return done; }));
    EXPECT_EQ(rig.account->signedInState(), false);
    EXPECT_FALSE(rig.tokens.value());
    EXPECT_FALSE(rig.sessionFileExists());
    EXPECT_EQ(rig.standin->liveSessions(user), 0);
    auto logout = rig.standin->calls("POST", "/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1u);
    // scope=global is what ends both sessions, not just the one this account holds.
    EXPECT_EQ(logout[0].query["scope"], "global");
    EXPECT_EQ(logout[0].status, 204);
}

TEST(SignInEndToEnd, SignOutWhileOfflineSignsOutHere) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    rig.standin->stop();
    bool done = false;
    // The logout call fails, yet the callback still runs and the local session is still removed.
    rig.account->signOut([&] { done = true; });
    ASSERT_TRUE(rig.pumpUntil([&] { return done; }));
    EXPECT_EQ(rig.account->signedInState(), false);
    EXPECT_FALSE(rig.sessionFileExists());
    // The relaunch stays signed out, so the file was deleted rather than merely left unused.
    rig.launch();
    EXPECT_EQ(rig.account->signedInState(), false);
}

TEST(SignInEndToEnd, ARefusalOnTheRedirectOrAForeignCodeFailsTheSignIn) {
    LiveAccountRig rig;
    rig.launch();

    // Makes the next authorize redirect carry an error whose description should reach the caller
    // unchanged.
    rig.standin->failNextAuthorize("server_error", "unexpected_failure", "Unable to exchange external code: 4/0A");
    std::optional<std::optional<AccountError>> outcome;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    // rig.browse follows the opened URL and returns the redirect the service sends back.
    ASSERT_TRUE(rig.account->handleCallbackUrl(rig.browse(rig.opened.back())));
    ASSERT_TRUE(rig.pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->description(), "Unable to exchange external code: 4/0A");

    // A code issued for someone else's challenge (a planted quelm: link) is ignored: it
    // lacks the attempt's state, and the attempt keeps waiting for its own callback.
    auto planted = Pkce::generate();
    // Builds an authorize URL with a fresh challenge and no state, the way a link from elsewhere
    // would look.
    auto foreign = rig.browse(rig.account->backend().authorizeUrl("apple", "quelm://auth-callback", planted.challenge));
    ASSERT_FALSE(foreign.empty());
    outcome.reset();
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    // Rejected because it carries no state matching the pending attempt, and no token call is
    // made.
    EXPECT_FALSE(rig.account->handleCallbackUrl(foreign));
    // Pumps for 0.05 with a condition that never holds, only to let any queued work run before
    // checking that nothing finished.
    rig.pumpUntil([] { return false; }, 0.05);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_TRUE(rig.standin->calls("POST", "/auth/v1/token").empty());
    // Even with the state guessed right, the code is worthless without the attempt's verifier.
    const auto state = urlParameters(urlParameters(rig.opened.back())["redirect_to"])["state"];
    ASSERT_TRUE(rig.account->handleCallbackUrl(foreign + "&state=" + state));
    ASSERT_TRUE(rig.pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    // The service refuses the exchange because this attempt's verifier does not hash to the
    // planted challenge.
    EXPECT_EQ((*outcome)->description(), "code challenge does not match previously saved code verifier");
    EXPECT_EQ(rig.account->signedInState(), false);
    EXPECT_FALSE(rig.sessionFileExists());
}

TEST(SignInEndToEnd, ACorruptOrTruncatedStoredSessionCountsAsNone) {
    LiveAccountRig rig;
    rig.launch();
    ASSERT_TRUE(rig.signIn());
    rig.account.reset();
    // The account is released and the store settles, so the file is fully written before it is
    // read.
    rig.settleStore();
    std::string whole;
    {
        std::ifstream in(rig.sessionFile());
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // First half the real file, then ten bytes of junk. The length is given explicitly so the
    // leading zero byte is kept.
    for (const std::string& text : {whole.substr(0, whole.size() / 2), std::string("\x00\xff garbage", 10)}) {
        std::ofstream(rig.sessionFile(), std::ios::trunc | std::ios::binary) << text;
        rig.launch();
        // Either file reads as no session, and the launch neither fails nor signs in.
        EXPECT_EQ(rig.account->signedInState(), false);
        EXPECT_FALSE(rig.tokens.value());
    }
    // And signing in again replaces it.
    ASSERT_TRUE(rig.signIn());
    EXPECT_TRUE(rig.storedSession());
}

}  // namespace
}  // namespace quelm
