#include "CurlHttpClient.h"
#include "support/PumpedScheduler.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using quelm::CurlHttpClient;
using quelm::HttpRequest;
using quelm::HttpResponse;
using quelm::test::PumpedScheduler;
using quelm::test::TestHttpServer;

namespace {

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::optional<std::string> responseHeader(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

HttpRequest get(std::string url, double timeoutSec = 10.0) {
    HttpRequest r;
    r.method = "GET";
    r.url = std::move(url);
    r.timeoutSec = timeoutSec;
    return r;
}

class CurlHttpClientTest : public testing::Test {
protected:
    // Sends one request and pumps the scheduler until its completion has run,
    // checking that it ran on this (the scheduler's) thread.
    HttpResponse roundTrip(HttpRequest request, CurlHttpClient* through = nullptr) {
        CurlHttpClient& c = through ? *through : client();
        std::optional<HttpResponse> answer;
        std::thread::id ranOn;
        c.send(std::move(request), [&](HttpResponse r) {
            ranOn = std::this_thread::get_id();
            answer = std::move(r);
        });
        EXPECT_TRUE(scheduler.pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        return answer.value_or(HttpResponse{});
    }

    CurlHttpClient& client() {
        if (!client_) client_ = std::make_unique<CurlHttpClient>(scheduler);
        return *client_;
    }

    // Declared before the client: the client (and its pooled connections) goes first.
    TestHttpServer server;
    PumpedScheduler scheduler;
    std::unique_ptr<CurlHttpClient> client_;
};

TEST_F(CurlHttpClientTest, RequestArrivesExactlyAsSent) {
    server.handle("POST", "/api/listen-translate", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    server.start();

    HttpRequest r;
    r.url = server.url("/api/listen-translate?source=en&target=zh-Hans&model=flash&q=a%20b%2Bc");
    r.headers = {{"Authorization", "Bearer tok.en"}, {"X-Quelm-Shown", "W10="}, {"Content-Type", "audio/aac"}};
    r.body = randomBytes(300'000, 1);  // every byte value, NULs included, larger than one socket write
    const HttpResponse answer = roundTrip(r);
    ASSERT_FALSE(answer.transportError) << *answer.transportError;
    EXPECT_EQ(answer.status, 200);

    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    const auto& req = got[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/listen-translate");
    EXPECT_EQ(req.target, "/api/listen-translate?source=en&target=zh-Hans&model=flash&q=a%20b%2Bc");
    EXPECT_EQ(req.params.find("q")->second, "a b+c");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok.en");
    EXPECT_EQ(req.header("X-Quelm-Shown"), "W10=");
    EXPECT_EQ(req.header("Content-Type"), "audio/aac");
    EXPECT_EQ(req.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(req.hasHeader("Expect"));  // no 100-continue round trip
    EXPECT_FALSE(req.hasHeader("Cache-Control"));
    EXPECT_TRUE(req.body == r.body);
}

TEST_F(CurlHttpClientTest, MethodsCarryTheirBodies) {
    struct Case {
        std::string method;
        std::string body;
    };
    const Case cases[] = {{"GET", ""},
                          {"POST", "{\"a\":1}"},
                          {"POST", ""},
                          {"POST", randomBytes(20'000, 4)},  // over the server's limit for form bodies
                          {"PUT", "put"},
                          {"PATCH", "patch"},
                          {"DELETE", ""}};
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        server.handle(method, "/m", [](const auto&, auto& res) { res.set_content("ok", "text/plain"); });
    }
    server.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " of " + std::to_string(c.body.size()) + " bytes");
        HttpRequest r;
        r.method = c.method;
        r.url = server.url("/m");
        r.body = c.body;
        EXPECT_EQ(roundTrip(r).status, 200);
        const auto got = server.received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().method, c.method);
        EXPECT_TRUE(got.back().body == c.body);
        // None was given, so none may arrive (curl would label a body form-encoded).
        EXPECT_FALSE(got.back().hasHeader("Content-Type"));
    }
    EXPECT_EQ(server.received().size(), std::size(cases));
}

TEST_F(CurlHttpClientTest, IgnoringTheCacheAsksEveryCacheOnTheWay) {
    server.handle("GET", "/linux/version.json", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    server.start();
    HttpRequest r = get(server.url("/linux/version.json"));
    r.ignoreCache = true;
    EXPECT_EQ(roundTrip(r).status, 200);
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(got[0].header("Pragma"), "no-cache");
}

TEST_F(CurlHttpClientTest, HttpStatusesAreAnswersWithTheirBodiesAndHeaders) {
    struct Case {
        int status;
        const char* body;
    };
    const Case cases[] = {{200, "{\"pairs\":[]}"}, {404, "not here"}, {500, "{\"error\":\"boom\"}"}, {204, ""}};
    for (const Case& c : cases) {
        server.handle("GET", "/s" + std::to_string(c.status), [c](const auto&, auto& res) {
            res.status = c.status;
            res.set_header("X-Served-By", "test");
            if (*c.body) res.set_content(c.body, "application/json");
        });
    }
    server.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const HttpResponse answer = roundTrip(get(server.url("/s" + std::to_string(c.status))));
        EXPECT_FALSE(answer.transportError);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(responseHeader(answer, "x-served-by"), "test");
    }
}

TEST_F(CurlHttpClientTest, RedirectIsFollowedAndOnlyTheFinalHeadersKept) {
    server.handle("GET", "/old", [this](const auto&, auto& res) {
        res.set_redirect(server.url("/new"), 302);
        res.set_header("X-Hop", "old");
    });
    server.handle("GET", "/new", [](const auto&, auto& res) { res.set_content("moved", "text/plain"); });
    server.start();
    const HttpResponse answer = roundTrip(get(server.url("/old")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "moved");
    EXPECT_FALSE(responseHeader(answer, "X-Hop"));
}

TEST_F(CurlHttpClientTest, LargeBodyArrivesWhole) {
    const std::string big = randomBytes(8u << 20, 2);
    server.handle("GET", "/big", [&big](const auto&, auto& res) { res.set_content(big, "application/octet-stream"); });
    server.start();
    const HttpResponse answer = roundTrip(get(server.url("/big"), 30.0));
    ASSERT_FALSE(answer.transportError) << *answer.transportError;
    EXPECT_EQ(answer.body.size(), big.size());
    EXPECT_TRUE(answer.body == big);
}

TEST_F(CurlHttpClientTest, BodyOverTheLimitFailsTheRequest) {
    // Shared with the server's threads, which may still be writing when the test ends.
    const auto body = std::make_shared<const std::string>(randomBytes(2u << 20, 3));
    server.handle("GET", "/sized", [body](const auto&, auto& res) { res.set_content(*body, "application/octet-stream"); });
    server.handle("GET", "/chunked", [body](const auto&, auto& res) {
        res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return sink.write(body->data() + offset, std::min<std::size_t>(64 << 10, body->size() - offset));
        });
    });
    server.start();
    CurlHttpClient small(scheduler, 1u << 20);
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        const HttpResponse answer = roundTrip(get(server.url(path)), &small);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.transportError, "The request failed.");
        EXPECT_TRUE(answer.body.empty());
    }
}

TEST_F(CurlHttpClientTest, TransportFailuresAreDescribedInPlainWords) {
    // A bound socket that does not listen refuses connections on its port.
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    // Promises 1000 bytes, sends 100 and closes the connection.
    server.handle("GET", "/cut", [](const auto&, auto& res) {
        res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write(std::string(100, 'x').data(), 100);
            return false;
        });
    });
    server.start();

    TestHttpServer tls(TestHttpServer::Transport::selfSignedTls);
    tls.handle("GET", "/", [](const auto&, auto& res) { res.set_content("secret", "text/plain"); });
    tls.start();

    struct Case {
        std::string url;
        const char* error;
    };
    const Case cases[] = {
        {refused, "Could not connect to the server."},
        {server.url("/cut"), "The network connection was lost."},
        {"http://quelm-test.invalid/", "The server's address could not be found."},
        {tls.url("/"), "A TLS error occurred."},  // self-signed: verification stays on
        {"ftp://127.0.0.1/file", "The request failed."},
        {"not a url", "The request failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpResponse answer = roundTrip(get(c.url));
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.transportError, c.error);
    }
    EXPECT_TRUE(tls.received().empty());
    ::close(sock);
}

TEST_F(CurlHttpClientTest, HeaderWithLineBreakIsNeverSent) {
    server.handle("GET", "/h", [](const auto&, auto& res) { res.set_content("ok", "text/plain"); });
    server.start();
    for (std::string bad : {"a\r\nX-Injected: 1", "a\nb"}) {
        HttpRequest r = get(server.url("/h"));
        r.headers = {{"X-Value", bad}};
        const HttpResponse answer = roundTrip(r);
        EXPECT_EQ(answer.transportError, "The request failed.");
    }
    EXPECT_EQ(roundTrip(get(server.url("/h"))).status, 200);
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(CurlHttpClientTest, SilentServerTimesOutAfterTheRequestsTimeOut) {
    server.handle("POST", "/slow", server.stall());
    server.start();
    HttpRequest r;
    r.url = server.url("/slow");
    r.body = "x";
    r.timeoutSec = 0.4;
    const HttpResponse answer = roundTrip(r);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.transportError, "The request timed out.");
}

TEST_F(CurlHttpClientTest, CompletionWaitsForTheSchedulerAndConcurrentAnswersStayApart) {
    server.handle("GET", R"(/echo/(\d+))", [](const auto& req, auto& res) { res.set_content(req.matches[1].str(), "text/plain"); });
    server.start();
    // Parallel, but within the test server's listen backlog of 5 (more would wait
    // for a SYN retry).
    constexpr int kRequests = 5;
    std::vector<std::optional<std::string>> answers(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        client().send(get(server.url("/echo/" + std::to_string(i))), [&answers, i](HttpResponse r) { answers[i] = r.body; });
    }
    // Every answer is posted by the worker, but none runs until the scheduler does.
    ASSERT_TRUE(scheduler.waitForPosts(kRequests));
    for (const auto& a : answers) EXPECT_FALSE(a.has_value());
    scheduler.manual().runUntilIdle();
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(answers[i], std::to_string(i));
}

TEST_F(CurlHttpClientTest, CancelledRequestNeverCompletes) {
    server.handle("GET", "/slow", server.stall());
    server.handle("GET", "/fast", [](const auto&, auto& res) { res.set_content("fast", "text/plain"); });
    server.start();

    int cancelledCalls = 0;
    // In flight: cancelled while the server holds it.
    const auto inFlight = client().send(get(server.url("/slow")), [&](HttpResponse) { ++cancelledCalls; });
    ASSERT_TRUE(server.waitForRequests(1));
    client().cancel(inFlight);
    server.release();

    // Answered and posted, but cancelled before the scheduler ran the completion.
    const auto before = scheduler.postCount();
    const auto posted = client().send(get(server.url("/fast")), [&](HttpResponse) { ++cancelledCalls; });
    ASSERT_TRUE(scheduler.waitForPosts(before + 1));
    client().cancel(posted);
    client().cancel(posted);  // twice, and an id never issued: both harmless
    client().cancel(987654);

    EXPECT_EQ(roundTrip(get(server.url("/fast"))).body, "fast");
    scheduler.manual().runUntilIdle();
    EXPECT_EQ(cancelledCalls, 0);
}

TEST_F(CurlHttpClientTest, DestroyingTheClientDropsEverythingInFlight) {
    server.handle("POST", "/slow", server.stall());
    server.handle("GET", "/fast", [](const auto&, auto& res) { res.set_content("fast", "text/plain"); });
    server.start();

    auto alive = std::make_shared<int>(0);
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        HttpRequest r;
        r.url = server.url("/slow");
        r.body = randomBytes(100'000, 10 + i);
        client().send(r, [&calls, alive](HttpResponse) { ++calls; });
    }
    ASSERT_TRUE(server.waitForRequests(3));
    const auto before = scheduler.postCount();
    client().send(get(server.url("/fast")), [&calls, alive](HttpResponse) { ++calls; });
    ASSERT_TRUE(scheduler.waitForPosts(before + 1));  // its answer waits in the scheduler

    client_.reset();
    EXPECT_EQ(alive.use_count(), 1);  // the completions (and what they hold) are gone
    scheduler.manual().runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
