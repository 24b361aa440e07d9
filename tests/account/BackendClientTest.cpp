/*
 * Tests BackendClient through ClientRig, built on the same manual scheduler, fake HTTP client and
 * memory store. They cover the requests it builds for the auth, storage and database endpoints and
 * how it reads the service's error bodies. They also cover the session's life from the stored text
 * through start, refresh and sign-out, and the OAuth sign-in with a PKCE challenge. The client
 * reports auth events into rig.events, and tests compare the sequence of event kinds. Requests
 * stay unanswered until a test responds, and time moves only when the scheduler is run or
 * advanced.
 */
#include "tests/account/BackendTestKit.h"
#include "account/Pkce.h"
#include "account/UrlCoding.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

using namespace testkit;
using nlohmann::json;

// Drops the sessions so whole event sequences can be compared by kind alone.
std::vector<AuthEvent> kinds(const std::vector<Event>& events) {
    std::vector<AuthEvent> out;
    for (const auto& e : events) out.push_back(e.event);
    return out;
}

std::optional<std::string> header(const HttpRequest& r, std::string_view name) {
    return FakeHttpClient::header(r, name);
}

// A rig started with a stored session that is valid for another hour.
struct SignedIn : ::testing::Test {
    SignedIn() : rig(storedText("at1", "rt1", epoch + 3600)) {
        rig.client.start();
        rig.scheduler.runUntilIdle();
    }
    ClientRig rig;
};

TEST(BackendClient, ReadsTheServicesErrorBodies) {
    struct Case {
        HttpResponse response;
        int status;
        std::string code;
        std::string message;
        AccountError::Kind kind = AccountError::Kind::service;
    };
    // The status comes from the body's statusCode or numeric code when present, otherwise from the
    // HTTP status. The code is taken from "code", "error_code" or "error", depending on the body's
    // shape. The message comes from message, msg or error_description. A body that cannot be read
    // gets a generic message, and a transport failure gets status 0 and the network kind.
    const Case cases[] = {
        // Storage answers 400 and names the real status as a string.
        {FakeHttpClient::status(400, R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})"),
         409, "Duplicate", "The resource already exists"},
        {FakeHttpClient::status(400, R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"new row violates row-level security policy"})"),
         403, "AccessDenied", "new row violates row-level security policy"},
        {authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"), 400,
         "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"},
        // The auth service's older shape, with the status as a number in "code".
        {FakeHttpClient::status(403, R"({"code":403,"error_code":"bad_code_verifier","msg":"code challenge does not match previously saved code verifier"})"),
         403, "bad_code_verifier", "code challenge does not match previously saved code verifier"},
        {FakeHttpClient::status(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})"),
         400, "invalid_grant", "Invalid Refresh Token: Already Used"},
        {FakeHttpClient::status(403, R"({"code":"42501","details":null,"hint":null,"message":"new row violates row-level security policy for table \"reports\""})"),
         403, "42501", "new row violates row-level security policy for table \"reports\""},
        {FakeHttpClient::status(502, "<html>Bad Gateway</html>"), 502, "", "The server answered with status 502."},
        {FakeHttpClient::transport("Couldn't connect to server"), 0, "", "Couldn't connect to server",
         AccountError::Kind::network},
    };
    for (const auto& c : cases) {
        auto e = BackendClient::errorFrom(c.response);
        EXPECT_EQ(e.kind, c.kind) << c.response.body;
        EXPECT_EQ(e.status, c.status) << c.response.body;
        EXPECT_EQ(e.code, c.code) << c.response.body;
        EXPECT_EQ(e.description(), c.message) << c.response.body;
    }
}

TEST(BackendClient, StartsWithTheStoredSessionEvenWhenExpiredThenRefreshesIt) {
    ClientRig rig(storedText("at1", "rt1", epoch - 100));
    rig.client.start();
    rig.scheduler.runUntilIdle();

    // An expired stored session is still delivered first, before any refresh.
    ASSERT_EQ(kinds(rig.events), std::vector<AuthEvent>{AuthEvent::initialSession});
    ASSERT_TRUE(rig.events[0].session);
    EXPECT_EQ(rig.events[0].session->accessToken, "at1");

    ASSERT_EQ(rig.http.count(), 1u);
    const auto& r = rig.http.request(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, projectUrl + "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(json::parse(r.body), (json{{"refresh_token", "rt1"}}));
    EXPECT_EQ(header(r, "apikey"), key);
    EXPECT_EQ(header(r, "X-Supabase-Api-Version"), "2024-01-01");
    // The refresh sends only the api key, with no bearer token.
    EXPECT_FALSE(header(r, "Authorization"));

    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(kinds(rig.events), (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::tokenRefreshed}));
    EXPECT_EQ(rig.events[1].session->accessToken, "at2");
    // The rotated refresh token replaces the stored one.
    EXPECT_EQ(rig.storedSession()->at("refresh_token"), "rt2");
}

TEST(BackendClient, AStoredExpiryThatMakesNoSenseIsRefreshedAtStart) {
    // Each of these stored expiries makes no sense, so the session counts as expired and start
    // sends a refresh right away.
    for (const char* expiry : {"1e300", "-5", "253402300800", "18446744073709551615"}) {
        auto stored = json::parse(storedText("at1", "rt1", 0));
        stored["session"]["expires_at"] = json::parse(expiry);
        ClientRig rig(stored.dump());
        rig.client.start();
        rig.scheduler.runUntilIdle();
        ASSERT_EQ(kinds(rig.events), std::vector<AuthEvent>{AuthEvent::initialSession}) << expiry;
        ASSERT_EQ(rig.http.count(), 1u) << expiry;
        EXPECT_EQ(rig.last().url, projectUrl + "/auth/v1/token?grant_type=refresh_token") << expiry;

        // A refresh answer with nonsense is taken, but asks for the next refresh at once.
        rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", AuthSession::latestExpiry + 1)));
        rig.scheduler.runUntilIdle();
        ASSERT_EQ(rig.events.size(), 2u) << expiry;
        EXPECT_TRUE(rig.events[1].session->isExpired(rig.now())) << expiry;
        std::optional<Result<AuthSession>> current;
        // The session taken from the refresh is expired again, so asking for it sends a second
        // refresh.
        rig.client.session([&](Result<AuthSession> s) { current = std::move(s); });
        rig.scheduler.runUntilIdle();
        EXPECT_EQ(rig.http.count(), 2u) << expiry;
    }
}

TEST(BackendClient, AMissingCorruptOrForeignStoredSessionStartsSignedOut) {
    // The last entry is a valid session stored for another project, which is treated like a
    // missing one.
    const std::optional<std::string> stored[] = {
        std::nullopt,
        "",
        "not json at all",
        storedText("at1", "rt1", epoch + 3600).substr(0, 60),  // truncated by a crash
        R"({"project":"https://project-ref.supabase.co","session":{"access_token":"at1"}})",
        R"({"project":"https://project-ref.supabase.co","session":[1,2,3]})",
        "[]",
        storedText("at1", "rt1", epoch + 3600, "https://other-project.supabase.co"),
    };
    for (const auto& text : stored) {
        ClientRig rig(text);
        rig.client.start();
        rig.scheduler.runUntilIdle();
        ASSERT_EQ(kinds(rig.events), std::vector<AuthEvent>{AuthEvent::initialSession}) << text.value_or("(none)");
        EXPECT_FALSE(rig.events[0].session) << text.value_or("(none)");
        EXPECT_EQ(rig.http.count(), 0u);
    }
}

TEST(BackendClient, ARefreshTheServiceRefusesSignsOutButAnUnreachableServiceKeepsTheSession) {
    struct Case {
        HttpResponse answer;
        bool signsOut;
    };
    // Only a refusal naming the refresh token, session or user signs out and erases the store.
    // Transport failures, server errors and rate limits keep both.
    const Case cases[] = {
        {authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"), true},
        {authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"), true},
        {authError(403, "session_not_found", "Session from session_id claim in JWT does not exist"), true},
        {authError(404, "user_not_found", "User from sub claim in JWT does not exist"), true},
        {FakeHttpClient::transport("Could not resolve host"), false},
        {FakeHttpClient::transport("Timeout was reached"), false},
        {authError(500, "unexpected_failure", "Unexpected failure"), false},
        {FakeHttpClient::status(503, ""), false},
        {authError(429, "over_request_rate_limit", "Request rate limit reached"), false},
    };
    for (const auto& c : cases) {
        ClientRig rig(storedText("at1", "rt1", epoch - 100));
        rig.client.start();
        rig.scheduler.runUntilIdle();
        rig.http.respondNext(c.answer);
        rig.scheduler.runUntilIdle();
        auto expected = c.signsOut ? std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedOut}
                                   : std::vector<AuthEvent>{AuthEvent::initialSession};
        EXPECT_EQ(kinds(rig.events), expected) << c.answer.status << " " << c.answer.body;
        EXPECT_EQ(rig.client.currentSession().has_value(), !c.signsOut);
        EXPECT_EQ(rig.store->text().has_value(), !c.signsOut);
    }
}

TEST(BackendClient, RefreshesShortlyBeforeExpiryWhileTheProgramRuns) {
    ClientRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.client.start();
    rig.scheduler.runUntilIdle();
    // Within the last three 30-second ticks before expiry, before the token counts as expired.
    ASSERT_TRUE(rig.scheduler.runUntil([&] { return rig.http.count() > 0; }, 4000));
    EXPECT_GE(rig.now(), epoch + 3600 - 120);
    EXPECT_LT(rig.now(), epoch + 3600 - AuthSession::expiryMargin);

    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(rig.client.currentSession()->accessToken, "at2");
    // Nothing more until the new token nears its end.
    const auto refreshedAt = rig.now();
    // The next refresh waits until the new token nears its own end, and sends the rotated refresh
    // token.
    ASSERT_TRUE(rig.scheduler.runUntil([&] { return rig.http.count() > 1; }, 4000));
    EXPECT_GE(rig.now(), refreshedAt + 3600 - 120);
    EXPECT_EQ(json::parse(rig.last().body)["refresh_token"], "rt2");
}

TEST(BackendClient, KeepsTheNewestRotatedRefreshTokenAndSharesARefreshInFlight) {
    ClientRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.client.start();
    rig.scheduler.runUntilIdle();
    // An hour on, the automatic refresh is in flight and still unanswered.
    rig.scheduler.advance(3600);
    ASSERT_EQ(rig.http.count(), 1u);

    // Two callers while the refresh is under way: one request, one answer for both.
    std::vector<std::string> seen;
    // Both callers are served by the refresh already in flight: no second request, and one answer
    // reaches both.
    rig.client.session([&](Result<AuthSession> s) { seen.push_back(s ? s.value().accessToken : s.error().message); });
    rig.client.session([&](Result<AuthSession> s) { seen.push_back(s ? s.value().accessToken : s.error().message); });
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(rig.http.count(), 1u);
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"at2", "at2"}));

    // The next cycle sends rt2, and the store takes the newer pair, rt3 and at3.
    rig.scheduler.advance(3600);
    ASSERT_EQ(rig.http.count(), 2u);
    EXPECT_EQ(json::parse(rig.last().body)["refresh_token"], "rt2");
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at3", "rt3", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    EXPECT_EQ(rig.storedSession()->at("refresh_token"), "rt3");
    EXPECT_EQ(rig.storedSession()->at("access_token"), "at3");
}

TEST_F(SignedIn, SignOutEndsTheSessionHereFirstThenTellsTheService) {
    struct Case {
        HttpResponse answer;
        bool reportsFailure;
    };
    // 204, and 401, 403 or 404, count as success because the session is gone either way. A 500 or
    // a transport failure is reported to the caller.
    const Case cases[] = {
        {FakeHttpClient::status(204), false},
        // Expired, revoked or unknown: as ended as it can be.
        {authError(401, "no_authorization", "This endpoint requires a Bearer token"), false},
        {authError(403, "session_not_found", "Session from session_id claim in JWT does not exist"), false},
        {authError(404, "user_not_found", "User from sub claim in JWT does not exist"), false},
        {authError(500, "unexpected_failure", "Error logging out user"), true},
        {FakeHttpClient::transport("Couldn't connect to server"), true},
    };
    for (const auto& c : cases) {
        ClientRig r(storedText("at1", "rt1", epoch + 3600));
        r.client.start();
        r.scheduler.runUntilIdle();
        std::optional<std::optional<AccountError>> outcome;
        r.client.signOut(BackendClient::SignOutScope::global, [&](std::optional<AccountError> e) { outcome = e; });
        r.scheduler.runUntilIdle();
        // Signed out before the service has answered: offline sign-out works.
        EXPECT_EQ(kinds(r.events), (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedOut}));
        EXPECT_FALSE(r.store->text());
        // The completion waits for the service's answer, even though the local sign-out is already
        // done.
        EXPECT_FALSE(outcome);
        ASSERT_EQ(r.http.count(), 1u);
        EXPECT_EQ(r.last().url, projectUrl + "/auth/v1/logout?scope=global");
        EXPECT_EQ(header(r.last(), "Authorization"), "Bearer at1");
        EXPECT_EQ(header(r.last(), "apikey"), key);

        r.http.respondNext(c.answer);
        r.scheduler.runUntilIdle();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->has_value(), c.reportsFailure) << c.answer.status << " " << c.answer.body;
        // The service's answer adds no auth event beyond the one sign-out.
        EXPECT_EQ(r.events.size(), 2u);
    }
}

TEST(BackendClient, SignOutWithAnExpiredTokenRefreshesFirstSoTheServiceEndsEverySession) {
    ClientRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.client.start();
    rig.scheduler.runUntilIdle();
    // Offline for a while: the automatic refresh could not get through.
    rig.scheduler.advance(3700);
    while (rig.http.unanswered() > 0) rig.http.respondNext(FakeHttpClient::transport("offline"));
    rig.scheduler.runUntilIdle();
    auto before = rig.http.count();

    rig.client.signOut(BackendClient::SignOutScope::global, {});
    rig.scheduler.runUntilIdle();
    // Sign-out first refreshes, so it has a live token to send to the logout endpoint.
    ASSERT_EQ(rig.http.count(), before + 1);
    EXPECT_EQ(rig.last().url, projectUrl + "/auth/v1/token?grant_type=refresh_token");
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), before + 2);
    EXPECT_EQ(rig.last().url, projectUrl + "/auth/v1/logout?scope=global");
    EXPECT_EQ(header(rig.last(), "Authorization"), "Bearer at2");
    // The refreshed session was only borrowed for the sign-out.
    EXPECT_FALSE(rig.client.currentSession());
    EXPECT_FALSE(rig.store->text());
    // No tokenRefreshed event is emitted for the borrowed session, only the sign-out.
    EXPECT_EQ(kinds(rig.events), (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedOut}));
}

TEST(BackendClient, ARefreshFinishingAfterSignOutDoesNotBringTheSessionBack) {
    ClientRig rig(storedText("at1", "rt1", epoch + 60));
    rig.client.start();
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), 1u);  // the automatic refresh, under way

    rig.client.signOut(BackendClient::SignOutScope::global, {});
    rig.scheduler.runUntilIdle();
    // respond(0, ...) answers the first request, the refresh started at launch, after sign-out has
    // already queued its own request.
    rig.http.respond(0, FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();

    EXPECT_FALSE(rig.client.currentSession());
    EXPECT_FALSE(rig.store->text());
    EXPECT_EQ(kinds(rig.events), (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedOut}));
}

TEST(BackendClient, SignInSendsAPkceChallengeAndExchangesTheReturnedCodeWithItsVerifier) {
    ClientRig rig;
    rig.client.start();
    rig.scheduler.runUntilIdle();

    std::string authorizeUrl;
    // The launch callback receives the authorize URL and a LaunchDone; calling that with the
    // browser's return URL continues the sign-in.
    BackendClient::LaunchDone finishLaunch;
    std::optional<Result<AuthSession>> result;
    rig.client.signInWithOAuth(
        "apple", "quelm://auth-callback",
        [&](const std::string& url, BackendClient::LaunchDone done) {
            authorizeUrl = url;
            finishLaunch = std::move(done);
        },
        [&](Result<AuthSession> r) { result = std::move(r); });

    ASSERT_EQ(authorizeUrl.rfind(projectUrl + "/auth/v1/authorize?", 0), 0u) << authorizeUrl;
    auto params = urlParameters(authorizeUrl);
    EXPECT_EQ(params["provider"], "apple");
    EXPECT_EQ(params["redirect_to"], "quelm://auth-callback");
    EXPECT_EQ(params["code_challenge_method"], "s256");
    EXPECT_EQ(params.count("scopes"), 0u);
    const auto challenge = params["code_challenge"];

    // Completing the launch sends the code exchange immediately, before the scheduler runs.
    finishLaunch(std::string("quelm://auth-callback?code=6f1c2a6e-5d3b-4a53-a0c4-5d8a9b1c2d3e"));
    ASSERT_EQ(rig.http.count(), 1u);
    const auto& r = rig.last();
    EXPECT_EQ(r.url, projectUrl + "/auth/v1/token?grant_type=pkce");
    auto body = json::parse(r.body);
    EXPECT_EQ(body["auth_code"], "6f1c2a6e-5d3b-4a53-a0c4-5d8a9b1c2d3e");
    // The verifier sent with the code must hash to the challenge in the authorize URL.
    EXPECT_EQ(Pkce::challengeFor(body["code_verifier"].get<std::string>()), challenge);
    EXPECT_EQ(header(r, "apikey"), key);

    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at1", "rt1", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(kinds(rig.events), (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedIn}));
    EXPECT_EQ(rig.events[1].session->user.id, userId);
    EXPECT_EQ(rig.storedSession()->at("refresh_token"), "rt1");
}

TEST(BackendClient, SignInFailsWithWhatTheRedirectOrTheExchangeSays) {
    struct Case {
        std::variant<std::string, AccountError> launch;
        std::optional<HttpResponse> exchange;
        AccountError::Kind kind;
        std::string message;
    };
    // Errors may arrive in the query or the fragment; the description comes from error_description
    // with '+' read as a space, otherwise from the error code. With no code at all the kind is
    // badResponse, a launch error is passed through as given, and an answer lacking the required
    // fields cannot be read.
    const Case cases[] = {
        {std::string("quelm://auth-callback?error=server_error&error_code=unexpected_failure&error_description=Unable+to+exchange+external+code"),
         std::nullopt, AccountError::Kind::service, "Unable to exchange external code"},
        {std::string("quelm://auth-callback#error=access_denied&error_description=The+user+denied+access"),
         std::nullopt, AccountError::Kind::service, "The user denied access"},
        {std::string("quelm://auth-callback?error=access_denied"), std::nullopt, AccountError::Kind::service,
         "access_denied"},
        {std::string("quelm://auth-callback"), std::nullopt, AccountError::Kind::badResponse,
         "The sign-in came back without a code."},
        {AccountError::make(AccountError::Kind::cancelled, "The sign-in was cancelled."), std::nullopt,
         AccountError::Kind::cancelled, "The sign-in was cancelled."},
        {std::string("quelm://auth-callback?code=c1"),
         authError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier"),
         AccountError::Kind::service, "code challenge does not match previously saved code verifier"},
        {std::string("quelm://auth-callback?code=c1"),
         authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found"),
         AccountError::Kind::service, "invalid flow state, no valid flow state found"},
        {std::string("quelm://auth-callback?code=c1"), FakeHttpClient::transport("Could not resolve host: x"),
         AccountError::Kind::network, "Could not resolve host: x"},
        {std::string("quelm://auth-callback?code=c1"), FakeHttpClient::ok("{\"access_token\":\"only\"}"),
         AccountError::Kind::badResponse, "The server's answer couldn't be read."},
    };
    for (const auto& c : cases) {
        ClientRig rig;
        rig.client.start();
        rig.scheduler.runUntilIdle();
        std::optional<Result<AuthSession>> result;
        rig.client.signInWithOAuth(
            "apple", "quelm://auth-callback",
            [&](const std::string&, BackendClient::LaunchDone done) {
                if (auto* url = std::get_if<std::string>(&c.launch)) {
                    done(*url);
                } else {
                    done(std::get<AccountError>(c.launch));
                }
            },
            [&](Result<AuthSession> r) { result = std::move(r); });
        // Only cases that get as far as the exchange have an answer queued.
        if (c.exchange) rig.http.respondNext(*c.exchange);
        rig.scheduler.runUntilIdle();
        ASSERT_TRUE(result) << c.message;
        ASSERT_FALSE(result->ok()) << c.message;
        EXPECT_EQ(result->error().kind, c.kind) << c.message;
        EXPECT_EQ(result->error().description(), c.message);
        // A failed sign-in emits no event and leaves the store empty.
        EXPECT_EQ(kinds(rig.events), std::vector<AuthEvent>{AuthEvent::initialSession});
        EXPECT_FALSE(rig.store->text());
    }
}

TEST_F(SignedIn, UploadsWithCacheControlWithoutOverwritingAndAsTheUser) {
    std::optional<Result<BackendClient::Upload>> result;
    BackendClient::FileOptions options;
    options.contentType = "text/plain";
    // The leading slash and the doubled slash in the path are dropped in the request URL.
    rig.client.upload("reports", "/" + userId + "//quelm-en-de.txt", "hello", options,
                      [&](Result<BackendClient::Upload> r) { result = std::move(r); });
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), 1u);
    const auto& r = rig.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, projectUrl + "/storage/v1/object/reports/" + userId + "/quelm-en-de.txt");
    EXPECT_EQ(header(r, "apikey"), key);
    EXPECT_EQ(header(r, "Authorization"), "Bearer at1");
    EXPECT_EQ(header(r, "x-upsert"), "false");
    EXPECT_EQ(header(r, "cache-control"), "max-age=3600");
    EXPECT_EQ(header(r, "content-type"), "text/plain");
    EXPECT_EQ(r.body, "hello");
    // However long a slow uplink takes, the upload goes on while it moves; and like every
    // call it never follows a redirect elsewhere.
    ASSERT_TRUE(r.stallLimit);
    EXPECT_EQ(r.stallLimit->bytesPerSecond, 1024);
    EXPECT_EQ(r.stallLimit->time, std::chrono::seconds(60));
    EXPECT_EQ(r.redirects, HttpRequest::Redirects::sameOrigin);

    // The returned path is the Key without its bucket prefix.
    rig.http.respondNext(FakeHttpClient::ok(R"({"Id":"0f0e","Key":"reports/)" + userId + R"(/quelm-en-de.txt"})"));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value().path, userId + "/quelm-en-de.txt");
    EXPECT_EQ(result->value().key, "reports/" + userId + "/quelm-en-de.txt");
}

TEST_F(SignedIn, SignedLinksComeBackAbsoluteUnderTheStorageApi) {
    std::optional<Result<std::string>> result;
    rig.client.createSignedUrl("reports", userId + "/a b.m4a", 315360000,
                               [&](Result<std::string> r) { result = std::move(r); });
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), 1u);
    // The space in the object name is percent-encoded in the request path.
    EXPECT_EQ(rig.last().url, projectUrl + "/storage/v1/object/sign/reports/" + userId + "/a%20b.m4a");
    EXPECT_EQ(json::parse(rig.last().body), (json{{"expiresIn", 315360000}}));
    EXPECT_EQ(header(rig.last(), "Authorization"), "Bearer at1");
    rig.http.respondNext(FakeHttpClient::ok(R"({"signedURL":"/object/sign/reports/)" + userId + R"(/a b.m4a?token=eyJ.x-y_z"})"));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(result && result->ok());
    // The relative signedURL is made absolute by prefixing the project URL and "/storage/v1".
    EXPECT_EQ(result->value(), projectUrl + "/storage/v1/object/sign/reports/" + userId + "/a%20b.m4a?token=eyJ.x-y_z");

    // A wrongly cased key, an absolute URL to another host and a null body must each fail with
    // badResponse.
    for (const char* answer : {R"({"signedUrl":"/x"})", R"({"signedURL":"https://elsewhere/x"})", "null"}) {
        result.reset();
        rig.client.createSignedUrl("reports", userId + "/a.m4a", 60, [&](Result<std::string> r) { result = std::move(r); });
        rig.scheduler.runUntilIdle();
        rig.http.respondNext(FakeHttpClient::ok(answer));
        rig.scheduler.runUntilIdle();
        ASSERT_TRUE(result);
        // A successful result maps to the service kind, so the comparison fails for it.
        EXPECT_EQ(result->ok() ? AccountError::Kind::service : result->error().kind, AccountError::Kind::badResponse)
            << answer;
    }
}

TEST_F(SignedIn, InsertsOneRowAskingForNothingBack) {
    std::optional<std::optional<AccountError>> outcome;
    // ordered_json keeps the keys in insertion order, which the body check below depends on.
    rig.client.insert("reports", nlohmann::ordered_json{{"user_id", "X"}, {"build", "7"}},
                      [&](std::optional<AccountError> e) { outcome = e; });
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), 1u);
    EXPECT_EQ(rig.last().url, projectUrl + "/rest/v1/reports");
    EXPECT_EQ(header(rig.last(), "Prefer"), "return=minimal");
    EXPECT_EQ(header(rig.last(), "Content-Type"), "application/json");
    EXPECT_EQ(rig.last().body, R"({"user_id":"X","build":"7"})");
    rig.http.respondNext(FakeHttpClient::status(201));
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(SignedIn, StorageAndDatabaseCallsRenewAnExpiredTokenFirst) {
    // An hour on, the token has expired and the automatic refresh fails offline.
    rig.scheduler.advance(3600);
    // The automatic refresh found the service unreachable.
    while (rig.http.unanswered() > 0) rig.http.respondNext(FakeHttpClient::transport("offline"));
    rig.scheduler.runUntilIdle();
    auto before = rig.http.count();

    std::optional<std::optional<AccountError>> outcome;
    rig.client.insert("reports", nlohmann::ordered_json{{"user_id", "X"}}, [&](std::optional<AccountError> e) { outcome = e; });
    rig.scheduler.runUntilIdle();
    // The insert first sends a refresh, then goes out with the new token.
    ASSERT_EQ(rig.http.count(), before + 1);
    EXPECT_EQ(rig.last().url, projectUrl + "/auth/v1/token?grant_type=refresh_token");
    rig.http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", rig.now() + 3600)));
    rig.scheduler.runUntilIdle();
    ASSERT_EQ(rig.http.count(), before + 2);
    EXPECT_EQ(header(rig.last(), "Authorization"), "Bearer at2");
}

TEST(BackendClient, StorageAndDatabaseCallsWithoutASessionFailBeforeSending) {
    ClientRig rig;
    rig.client.start();
    rig.scheduler.runUntilIdle();
    std::optional<std::optional<AccountError>> outcome;
    rig.client.insert("reports", nlohmann::ordered_json{{"user_id", "X"}}, [&](std::optional<AccountError> e) { outcome = e; });
    rig.scheduler.runUntilIdle();
    ASSERT_TRUE(outcome && outcome->has_value());
    // Without a session, the call fails with sessionMissing before sending anything.
    EXPECT_EQ((*outcome)->kind, AccountError::Kind::sessionMissing);
    EXPECT_EQ(rig.http.count(), 0u);
}

TEST(BackendClient, WorkFinishingAfterTheClientIsGoneDoesNothing) {
    ManualScheduler scheduler;
    FakeHttpClient http(scheduler);
    int calls = 0;
    {
        auto store = std::make_shared<MemorySecretStore>(storedText("at1", "rt1", epoch - 10));
        // The client lives only inside this block; its refresh, a session request and a sign-out
        // are still pending when it is destroyed.
        BackendClient client(BackendConfig{projectUrl, key}, scheduler, http, store, [] { return epoch; },
                             [](std::function<void()> task) { task(); });
        client.onAuthStateChange([&](AuthEvent, const std::optional<AuthSession>&) { ++calls; });
        client.start();
        scheduler.runUntilIdle();
        ASSERT_EQ(http.count(), 1u);  // the refresh of the expired session
        client.session([&](Result<AuthSession>) { ++calls; });
        client.signOut(BackendClient::SignOutScope::global, [&](std::optional<AccountError>) { ++calls; });
    }
    // Reset because events fired during start and sign-out while the client was alive.
    calls = 0;
    while (http.unanswered() > 0) http.respondNext(FakeHttpClient::ok(tokenAnswer("at2", "rt2", epoch + 3600)));
    scheduler.advance(120);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quelm
