/*
 * Exercises the Account object against fakes only: a manual scheduler that stands in for time, a
 * fake HTTP client, an in-memory secret store and a token box, all wired into Account::Services by
 * AccountRig. A test builds its own rig and runs the scheduler until idle so the account's startup
 * settles. It then drives auth events, the browser sign-in and its quelm: callback, refresh,
 * sign-out or a report. observe reads the token box, user id and signed-in state together. URLs
 * the account opens and recordings it exports are only collected in the rig's vectors, so no
 * browser or network is touched.
 */
#include "account/Account.h"
#include "account/UrlCoding.h"
#include "tests/account/BackendTestKit.h"
#include "tests/support/QtLogCapture.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

using namespace testkit;

// The refresh token is derived from the access token, so "at1" gives "rt-at1". The expiry is epoch
// plus 3600 and the answer is read as of epoch, so the session is live at the rig's starting time.
AuthSession session(const std::string& access, const std::string& user = userId) {
    return *AuthSession::fromJson(nlohmann::json::parse(tokenAnswer(access, "rt-" + access, epoch + 3600, user)), epoch);
}

// Owns every fake the Account is given. The Account is built last in the constructor, once all the
// pointers and callbacks it receives refer to members that already exist.
struct AccountRig {
    // stored is the secret store's initial text; nullopt means nothing is stored, so startup
    // delivers no session and the account settles signed out.
    explicit AccountRig(std::optional<std::string> stored = std::nullopt)
        : store(std::make_shared<MemorySecretStore>(std::move(stored))) {
        Account::Services s;
        s.scheduler = &scheduler;
        s.http = &http;
        s.tokens = &tokens;
        // Each URL the account asks to open is recorded, and the result is browserOpens, so a test
        // can make opening the browser fail.
        s.openUrl = [this](const std::string& url) {
            opened.push_back(url);
            return browserOpens;
        };
        s.store = store;
        // The account's clock is epoch plus the scheduler's elapsed seconds, so advancing the
        // scheduler is the only thing that moves the account's time forward.
        s.clock = [this] { return epoch + static_cast<std::int64_t>(scheduler.now()); };
        // Store work runs inline, so a write or erase has already happened when the calling step
        // returns, and store->text() shows it at once.
        s.storeRunner = [](std::function<void()> task) { task(); };
        // The exporter records the recording path and never calls its completion, so nothing in
        // these tests gets past export. The report test only checks that export is never reached.
        s.exporter = [this](const std::filesystem::path& recording,
                            std::function<void(Result<std::filesystem::path>)>) { exported.push_back(recording); };
        s.build = "42";
        account = std::make_unique<Account>(BackendConfig{projectUrl, key}, std::move(s));
    }

    // Same arithmetic as the clock, used to give token answers an expiry relative to the current
    // simulated time, e.g. now() + 3600 is one hour after the moment of the answer.
    std::int64_t now() { return epoch + static_cast<std::int64_t>(scheduler.now()); }

    ManualScheduler scheduler;
    // Declared after scheduler because it is constructed from it; members are initialised in
    // declaration order.
    FakeHttpClient http{scheduler};
    TokenBox tokens;
    std::shared_ptr<MemorySecretStore> store;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> exported;
    // The value openUrl returns; set it to false before a sign-in to simulate a browser that
    // cannot be opened.
    bool browserOpens = true;
    // Declared last, so it is destroyed first, before the scheduler, client, box and store it
    // holds pointers to.
    std::unique_ptr<Account> account;
};

// A snapshot of token, user and signed-in state; the defaulted == compares member by member, which
// lets EXPECT_EQ and vector comparisons check all three at once.
struct Observed {
    std::optional<std::string> token;
    std::optional<std::string> user;
    std::optional<bool> signedIn;
    bool operator==(const Observed&) const = default;
};

// The quelm: URL the service sends the browser back to for the latest attempt: its
// redirect URL (with the attempt's state) and what the service adds.
std::string callback(AccountRig& rig, const std::string& added) {
    return urlParameters(rig.opened.back())["redirect_to"] + "&" + added;
}

// Reads all three values at the moment of the call. Inside a signal handler it therefore shows
// what listeners see when the signal fires.
Observed observe(AccountRig& rig) {
    return {rig.tokens.value(), rig.account->userId(), rig.account->signedInState()};
}

TEST(Account, FollowsTheAuthenticationStateStream) {
    AccountRig rig;
    // Nothing has run on the scheduler yet, so the stored session has not been read: the state is
    // unknown and the QVariant is invalid, not false.
    EXPECT_FALSE(rig.account->signedInKnown());
    EXPECT_FALSE(rig.account->signedIn().isValid());
    // With nothing stored, startup delivers an initial session event with no session, which
    // settles the account to signed out.
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(observe(rig), (Observed{std::nullopt, std::nullopt, false}));

    // A second user id, so the steps can show which events switch the user and which ignore what
    // they carry.
    const std::string other = "9b2e1c4d-0a1b-4c2d-8e3f-001122334455";
    struct Step {
        AuthEvent event;
        std::optional<AuthSession> session;
        Observed expected;
    };
    // The steps run in order and each expectation depends on the ones before. The userUpdated step
    // carries at3 for the other user, yet at2 and the first user remain from the tokenRefreshed
    // step before it.
    const Step steps[] = {
        {AuthEvent::signedIn, session("at1"), {"at1", userId, true}},
        {AuthEvent::tokenRefreshed, session("at2"), {"at2", userId, true}},
        // These leave everything exactly as it was, whatever they carry.
        {AuthEvent::userUpdated, session("at3", other), {"at2", userId, true}},
        {AuthEvent::passwordRecovery, std::nullopt, {"at2", userId, true}},
        {AuthEvent::mfaChallengeVerified, session("at3", other), {"at2", userId, true}},
        // A session-bearing event without a session means there is none.
        {AuthEvent::tokenRefreshed, std::nullopt, {std::nullopt, std::nullopt, false}},
        {AuthEvent::signedIn, session("at4", other), {"at4", other, true}},
        {AuthEvent::userDeleted, session("at4", other), {std::nullopt, std::nullopt, false}},
        {AuthEvent::initialSession, session("at5"), {"at5", userId, true}},
        {AuthEvent::signedOut, std::nullopt, {std::nullopt, std::nullopt, false}},
    };
    int i = 0;
    for (const auto& step : steps) {
        rig.account->handleAuthEvent(step.event, step.session);
        EXPECT_EQ(observe(rig), step.expected) << "step " << i++;
    }
}

// The stored session is valid for another hour, so startup signs in from the store alone.
TEST(Account, ALaunchWithAStoredSessionIsSignedInWithoutAnyUserAction) {
    AccountRig rig(storedText("at1", "rt1", epoch + 3600));
    // Loading is deferred to the scheduler, so right after construction the box is still empty and
    // signed-in is unknown.
    EXPECT_FALSE(rig.account->signedInKnown());
    EXPECT_FALSE(rig.tokens.value());
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(observe(rig), (Observed{"at1", userId, true}));
    EXPECT_EQ(rig.account->signedIn(), QVariant(true));
    // The stored token is not near expiry, so no refresh request is made.
    EXPECT_EQ(rig.http.count(), 0u);
}

// The signal fires only when the signed-in state changes. A token refresh while signed in
// therefore adds no entry, and each entry shows the token and user already in place or already
// cleared.
TEST(Account, AnnouncesSignedInOnlyAfterTheTokenAndUserAreInPlace) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    std::vector<Observed> seen;
    // Connected after startup has settled, so the initial signed-out state is not recorded.
    QObject::connect(rig.account.get(), &Account::signedInChanged, [&] { seen.push_back(observe(rig)); });
    rig.account->handleAuthEvent(AuthEvent::signedIn, session("at1"));
    rig.account->handleAuthEvent(AuthEvent::tokenRefreshed, session("at2"));
    rig.account->handleAuthEvent(AuthEvent::signedOut, std::nullopt);
    EXPECT_EQ(seen, (std::vector<Observed>{{"at1", userId, true}, {std::nullopt, std::nullopt, false}}));
}

TEST(Account, SignsInThroughTheBrowserAndTheQuelmCallback) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    // The outer optional says whether the completion ran; the inner one holds the error, empty on
    // success.
    std::optional<std::optional<AccountError>> outcome;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    ASSERT_EQ(rig.opened.size(), 1u);
    auto params = urlParameters(rig.opened[0]);
    EXPECT_EQ(params["provider"], "apple");
    // rfind with position 0 only matches at the start, so this checks that the redirect begins
    // with the callback address and its state parameter.
    EXPECT_EQ(params["redirect_to"].rfind("quelm://auth-callback?state=", 0), 0u) << params["redirect_to"];

    // A URL that is not a quelm callback is declined and sends nothing.
    EXPECT_FALSE(rig.account->handleCallbackUrl("https://example.com/?code=x"));
    EXPECT_EQ(rig.http.count(), 0u);
    EXPECT_TRUE(rig.account->handleCallbackUrl(callback(rig, "code=c1")));
    // Only the first callback counts.
    EXPECT_FALSE(rig.account->handleCallbackUrl(callback(rig, "code=c2")));
    ASSERT_EQ(rig.http.count(), 1u);
    // The exchange carries the code from the first accepted callback, not the later one.
    EXPECT_EQ(nlohmann::json::parse(rig.http.request(0).body)["auth_code"], "c1");

    // Answering the exchange completes the sign-in: the completion gets no error, and the box and
    // user are filled.
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at1", "rt1", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(observe(rig), (Observed{"at1", userId, true}));
}

// The first attempt is completed with a cancellation as soon as the second starts, while the
// second keeps waiting for its browser.
TEST(Account, ANewSignInCancelsTheOneStillWaitingForTheBrowser) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> first, second;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { first = e; });
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { second = e; });
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->kind, AccountError::Kind::cancelled);
    // The sign-in view hides failures that mention cancelling.
    EXPECT_NE((*first)->description().find("cancel"), std::string::npos);
    EXPECT_FALSE(second);

    // The first attempt's callback no longer counts; the newer one's does, and its
    // verifier matches its challenge.
    const auto firstRedirect = urlParameters(rig.opened[0])["redirect_to"];
    // The first attempt's redirect still carries its old state, so it is declined even though the
    // attempt was real.
    EXPECT_FALSE(rig.account->handleCallbackUrl(firstRedirect + "&code=c1"));
    EXPECT_TRUE(rig.account->handleCallbackUrl(callback(rig, "code=c2")));
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at1", "rt1", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(rig.opened.size(), 2u);
    // Each attempt makes its own PKCE challenge, so the two authorize URLs differ in
    // code_challenge.
    EXPECT_NE(urlParameters(rig.opened[0])["code_challenge"], urlParameters(rig.opened[1])["code_challenge"]);
}

// A quelm: link can come from any web page or program: only the callback of the
// attempt under way, with its own state, may complete it or fail it.
TEST(Account, OnlyTheCallbackWithTheAttemptsStateCompletesIt) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> outcome;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    ASSERT_EQ(rig.opened.size(), 1u);
    const auto redirect = urlParameters(rig.opened[0])["redirect_to"];
    // The state is read from inside redirect_to, which is itself a parameter of the authorize URL
    // the browser was sent to.
    const auto state = urlParameters(redirect)["state"];
    // 32 random bytes as base64url, nothing that needs escaping in a URL.
    EXPECT_EQ(state.size(), 43u);
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);

    std::string other = state;
    // The copy differs only in its last character; flipping between 'A' and 'B' guarantees a
    // change whatever that character was.
    other.back() = other.back() == 'A' ? 'B' : 'A';
    // Each planted URL lacks one thing: a state, the right state, a non-empty state, the full 43
    // characters, the exact host (other, longer or suffixed), the "//" after the scheme, or the
    // quelm scheme.
    for (const std::string& planted : {
             std::string("quelm://auth-callback?code=c1"),
             std::string("quelm://auth-callback?error=access_denied&error_description=Nope"),
             "quelm://auth-callback?state=" + other + "&code=c1",
             std::string("quelm://auth-callback?state=&code=c1"),
             "quelm://auth-callback?state=" + state.substr(0, 42) + "&code=c1",
             "quelm://other-host?state=" + state + "&code=c1",
             "quelm://auth-callback.example.com/?state=" + state + "&code=c1",
             "quelm://auth-callbackx?state=" + state + "&code=c1",
             "quelm:auth-callback?state=" + state + "&code=c1",
             "https://auth-callback/?state=" + state + "&code=c1",
         }) {
        EXPECT_FALSE(rig.account->handleCallbackUrl(planted)) << planted;
    }
    // None of them may finish the attempt either way, nor send an exchange request.
    rig.scheduler.runUntilIdle();
    EXPECT_FALSE(outcome);
    EXPECT_EQ(rig.http.count(), 0u);

    // The attempt is still waiting; its own callback (host in any case) completes it.
    EXPECT_TRUE(rig.account->handleCallbackUrl("quelm://Auth-Callback?code=c2&state=" + state));
    ASSERT_EQ(rig.http.count(), 1u);
    EXPECT_EQ(nlohmann::json::parse(rig.http.request(0).body)["auth_code"], "c2");

    // A second attempt has a state of its own; a refusal carrying it fails that attempt.
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at1", "rt1", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    // Cleared so the checks below see only the second attempt's outcome.
    outcome.reset();
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    // A fresh attempt gets a fresh state, different from the first one's.
    EXPECT_NE(urlParameters(urlParameters(rig.opened.back())["redirect_to"])["state"], state);
    // An error callback carrying the first attempt's stale state is declined and does not fail the
    // new attempt.
    EXPECT_FALSE(rig.account->handleCallbackUrl(redirect + "&error=access_denied"));
    EXPECT_TRUE(rig.account->handleCallbackUrl(callback(rig, "error=access_denied&error_description=Nope")));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome && outcome->has_value());
    // The service's error_description becomes the error's description.
    EXPECT_EQ((*outcome)->description(), "Nope");
}

TEST(Account, ASignInWhoseBrowserNeverComesBackFailsAfterTenMinutes) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> outcome;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    // 599 seconds is just short of ten minutes; two more cross it and the timeout fires.
    rig.scheduler.advance(599);
    EXPECT_FALSE(outcome);
    rig.scheduler.advance(2);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->kind, AccountError::Kind::timedOut);
    // Once timed out, the attempt's callback is declined and sends no exchange.
    EXPECT_FALSE(rig.account->handleCallbackUrl(callback(rig, "code=late")));
    EXPECT_EQ(rig.http.count(), 0u);
    EXPECT_EQ(rig.account->signedInState(), false);
}

TEST(Account, ASignInFailsAtOnceWhenNoBrowserOpens) {
    AccountRig rig;
    rig.browserOpens = false;
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> outcome;
    rig.account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->kind, AccountError::Kind::browser);
    EXPECT_FALSE(rig.account->handleCallbackUrl(callback(rig, "code=c")));
    // The failed attempt does not leave its ten-minute timer pending; only the periodic refresh
    // remains.
    EXPECT_EQ(rig.scheduler.pendingCount(), 1u);  // only the refresh tick is left
}

TEST(Account, ARefreshThatFailsLeavesTheBoxAsItWasAndStillFinishes) {
    AccountRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.scheduler.runUntilIdle();
    // An hour later the stored token has expired; every automatic refresh request is answered as a
    // transport failure.
    rig.scheduler.advance(3600);
    while (rig.http.unanswered() > 0) rig.http.respondNext(FakeHttpClient::transport("offline"));
    rig.scheduler.runUntilIdle();

    bool finished = false;
    // An explicit refresh that also fails offline still runs its completion and leaves the box
    // with the old token.
    rig.account->refreshToken([&] { finished = true; });
    rig.scheduler.runUntilIdle();
    rig.http.respondNext(FakeHttpClient::transport("offline"));
    rig.scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(observe(rig), (Observed{"at1", userId, true}));

    finished = false;
    rig.account->refreshToken([&] { finished = true; });
    rig.scheduler.runUntilIdle();
    // The next refresh succeeds and the box takes the new access token.
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(rig.tokens.value(), "at2");
}

// With no session there is nothing to refresh: the completion runs, no request is sent and the box
// stays empty.
TEST(Account, ARefreshWithoutASessionLeavesTheBoxEmpty) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    bool finished = false;
    rig.account->refreshToken([&] { finished = true; });
    rig.scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(rig.tokens.value());
    EXPECT_EQ(rig.http.count(), 0u);
}

TEST(Account, SignOutClearsTheAccountEvenWhenTheServiceCantBeReached) {
    AccountRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.scheduler.runUntilIdle();
    bool finished = false;
    rig.account->signOut([&] { finished = true; });
    rig.scheduler.runUntilIdle();
    // The account is cleared locally before the service has answered the sign-out request.
    EXPECT_EQ(observe(rig), (Observed{std::nullopt, std::nullopt, false}));
    rig.http.respondNext(FakeHttpClient::transport("Could not resolve host"));
    rig.scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    // Even after the service cannot be reached, the stored session text is gone.
    EXPECT_FALSE(rig.store->text());
}

// Signed out, the report fails with authenticationRequired before export is started or any request
// is sent.
TEST(Account, AReportWhileSignedOutFailsBeforeAnythingIsCompressedOrSent) {
    AccountRig rig;
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> outcome;
    rig.account->sendReport("note", std::filesystem::path("/tmp/a.caf"), std::filesystem::path("/tmp/a.txt"),
                            [&](std::optional<AccountError> e) { outcome = e; });
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->kind, AccountError::Kind::authenticationRequired);
    EXPECT_TRUE(rig.exported.empty());
    EXPECT_EQ(rig.http.count(), 0u);
}

// The account's diagnostics name the steps of a sign-in, only when the rules ask for
// them, and never a token, the code or the callback's state.
TEST(AccountLog, NotesTheSignInStepsWithoutTokensWhenAskedFor) {
    // Two passes: without the logging rule the capture must stay empty; with it the sign-in steps
    // must appear.
    for (const bool on : {false, true}) {
        QtLogCapture log(on ? QStringLiteral("quelm.account=true") : QString());
        // Every token, and the code below, contains "secret", so one search for that word catches
        // a leak of any of them.
        AccountRig rig(storedText("at-stored-secret", "rt-stored-secret", epoch + 3600));
        rig.scheduler.runUntilIdle();
        rig.account->signInWithAppleWeb([](std::optional<AccountError>) {});
        // The attempt's state is kept so the log can be searched for it afterwards.
        const std::string state = urlParameters(urlParameters(rig.opened.back())["redirect_to"])["state"];
        ASSERT_FALSE(state.empty());
        EXPECT_TRUE(rig.account->handleCallbackUrl(callback(rig, "code=code-secret")));
        rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at-new-secret", "rt-new-secret", rig.now() + 3600)));
        rig.scheduler.runUntilIdle();
        ASSERT_EQ(rig.tokens.value(), std::optional<std::string>("at-new-secret"));

        const std::string& text = log.text();
        if (!on) {
            EXPECT_EQ(text, "");
            continue;
        }
        for (const char* step : {"quelm.account: authentication event initial session, with a session",
                                 "quelm.account: sign-in: opening the browser",
                                 "quelm.account: sign-in: the browser came back", "quelm.account: sign-in: completed",
                                 "quelm.account: authentication event signed in, with a session"})
            EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find(state), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quelm
