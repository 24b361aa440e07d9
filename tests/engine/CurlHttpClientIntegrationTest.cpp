/*
 * Integration tests that send real HTTP requests through CurlHttpClient to local TestHttpServer
 * instances and wait for each completion by pumping a PumpedScheduler. Every completion must run
 * on the scheduler's thread, never on the client's worker. The tests check that requests arrive
 * byte for byte, and that statuses, bodies and headers come back. They check redirect rules by
 * origin, the response size limit, plain-word transport errors, header injection, time-outs and
 * stall limits, and that cancelling a request or destroying the client means its completion never
 * runs.
 */
#include "engine/CurlHttpClient.h"
#include "tests/support/PumpedScheduler.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// Fills n bytes from a Mersenne Twister seeded with seed, keeping the low 8 bits of each draw, so
// every byte value including NUL can occur. The same seed always gives the same bytes, so the
// server's copy can be compared with the sent copy.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Header names are compared case-insensitively, as HTTP treats them, and the first match wins; an
// absent header gives nullopt.
std::optional<std::string> responseHeader(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

// Builds a GET with a 10 s default time-out, enough for a loopback server; the large-body test
// passes 30 s.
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
        // A test may pass its own client, as the size-limit test does; otherwise the fixture's
        // client is created on first use.
        CurlHttpClient& c = through ? *through : client();
        std::optional<HttpResponse> answer;
        std::thread::id ranOn;
        c.send(std::move(request), [&](HttpResponse r) {
            ranOn = std::this_thread::get_id();
            answer = std::move(r);
        });
        // If the completion never arrives, the test fails here, and value_or below returns an
        // empty response so later checks fail instead of crashing.
        EXPECT_TRUE(scheduler.pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        return answer.value_or(HttpResponse{});
    }

    CurlHttpClient& client() {
        // Built lazily from the fixture's scheduler; the destruction test resets client_ to drop
        // it while the scheduler and server live on.
        if (!client_) client_ = std::make_unique<CurlHttpClient>(scheduler);
        return *client_;
    }

    // Declared before the client: the client (and its pooled connections) goes first.
    TestHttpServer server;
    // Members are destroyed in reverse order, so client_ goes before the scheduler it was built
    // with, and both go before the server.
    PumpedScheduler scheduler;
    std::unique_ptr<CurlHttpClient> client_;
};

TEST_F(CurlHttpClientTest, RequestArrivesExactlyAsSent) {
    server.handle("POST", "/api/listen-translate", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    server.start();

    HttpRequest r;
    // The query is already percent-encoded; the server must see this exact target and decode q to
    // "a b+c", so the client neither re-encodes nor decodes it.
    r.url = server.url("/api/listen-translate?source=en&target=zh-Hans&model=flash&q=a%20b%2Bc");
    r.headers = {{"Authorization", "Bearer tok.en"}, {"X-Quelm-Shown", "W10="}, {"Content-Type", "audio/aac"}};
    r.body = randomBytes(300'000, 1);  // every byte value, NULs included, larger than one socket write
    // The method is left at its default, which the server must receive as POST.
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
    // Content-Length must equal the full 300,000 bytes, showing the body went out whole despite
    // its embedded NULs.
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
    // Seven cases, including empty bodies on GET, POST and DELETE, each handled on /m for its
    // method.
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
    // Exactly one request reached the server per case, so none was retried or repeated.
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
            // For 204 the body is empty and set_content is skipped, so the answer's body must also
            // come back empty.
            if (*c.body) res.set_content(c.body, "application/json");
        });
    }
    server.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A 404 or 500 is an ordinary answer with a status and body, never a transport error.
        const HttpResponse answer = roundTrip(get(server.url("/s" + std::to_string(c.status))));
        EXPECT_FALSE(answer.transportError);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // Looked up in lowercase to confirm the match does not depend on case.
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
    // Headers of the 302 hop are discarded; only the final response's headers reach the caller.
    EXPECT_FALSE(responseHeader(answer, "X-Hop"));
}

// The translation service and the backend carry their key, token, context headers and
// audio in every request: a redirect must not hand any of it to another server.
TEST_F(CurlHttpClientTest, ARedirectToAnotherOriginIsTheAnswerAndNothingIsSentThere) {
    // A second server on another port, whose record must stay empty for the whole test.
    TestHttpServer elsewhere;
    elsewhere.handle("POST", "/.*", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    elsewhere.handle("GET", "/.*", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    elsewhere.start();
    const std::string target = elsewhere.url("/api/listen-translate?source=en");
    // Every redirect status the client could follow is tried, 303 included, which would turn the
    // POST into a GET.
    for (int status : {301, 302, 303, 307, 308}) {
        server.handle("POST", "/moved/" + std::to_string(status), [status, target](const auto&, auto& res) {
            res.set_redirect(target, status);
        });
    }
    server.start();

    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        HttpRequest r;
        r.url = server.url("/moved/" + std::to_string(status));
        r.headers = {{"apikey", "sb_publishable_x"}, {"Authorization", "Bearer secret-token"},
                     {"X-Quelm-Context", "UzE6IGhp"}, {"Content-Type", "audio/aac"}};
        r.body = randomBytes(4096, 9);
        const HttpResponse answer = roundTrip(r);
        EXPECT_FALSE(answer.transportError);
        // The redirect itself is the answer: its status and its Location header are handed back
        // instead of being followed.
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(responseHeader(answer, "Location"), target);
    }
    // Another port is another origin, and even a GET with credentials stays home.
    server.handle("GET", "/moved-get", [target](const auto&, auto& res) { res.set_redirect(target, 302); });
    HttpRequest g = get(server.url("/moved-get"));
    g.headers = {{"Authorization", "Bearer secret-token"}};
    EXPECT_EQ(roundTrip(g).status, 302);
    // This covers all six requests, the five POSTs and the GET.
    EXPECT_TRUE(elsewhere.received().empty());
}

TEST_F(CurlHttpClientTest, ARedirectWithinTheOriginIsFollowedAsBrowsersDo) {
    // The 307 target is an absolute URL on the same server, while the 303 below uses a relative
    // path; both count as the same origin.
    server.handle("POST", "/keep", [this](const auto&, auto& res) { res.set_redirect(server.url("/echo"), 307); });
    server.handle("POST", "/see-other", [this](const auto&, auto& res) { res.set_redirect("/echo", 303); });
    server.handle("POST", "/echo", [](const auto& req, auto& res) { res.set_content(req.body, "text/plain"); });
    server.handle("GET", "/echo", [](const auto& req, auto& res) { res.set_content("got " + req.body, "text/plain"); });
    server.start();

    HttpRequest r;
    r.url = server.url("/keep");
    r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "audio/wav"}};
    r.body = "the audio";
    HttpResponse answer = roundTrip(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "the audio");
    // 303 turns the POST into a GET without its body or its body's type.
    r.url = server.url("/see-other");
    answer = roundTrip(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "got ");

    auto seen = server.received();
    // Four requests in order: POST /keep, POST /echo, POST /see-other, GET /echo.
    ASSERT_EQ(seen.size(), 4u);
    // After the 307 the method, Authorization and body type are repeated to the new path.
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer t");
    EXPECT_EQ(seen[1].header("Content-Type"), "audio/wav");
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_TRUE(seen[3].body.empty());
    EXPECT_FALSE(seen[3].hasHeader("Content-Type"));
    // Authorization is still sent after the 303, since the origin did not change.
    EXPECT_EQ(seen[3].header("Authorization"), "Bearer t");
}

TEST_F(CurlHttpClientTest, ARequestThatAllowsAnyOriginArrivesThereWithoutItsHeaders) {
    TestHttpServer elsewhere;
    elsewhere.handle("GET", "/doc", [](const auto&, auto& res) { res.set_content("{\"build\":1}", "application/json"); });
    elsewhere.start();
    const std::string target = elsewhere.url("/doc");
    server.handle("GET", "/doc", [target](const auto&, auto& res) { res.set_redirect(target, 301); });
    server.handle("POST", "/doc", [target](const auto&, auto& res) { res.set_redirect(target, 307); });
    server.start();

    HttpRequest r = get(server.url("/doc"));
    // anyOrigin lets the GET follow the 301 to the other server.
    r.redirects = HttpRequest::Redirects::anyOrigin;
    r.ignoreCache = true;
    r.headers = {{"X-Private", "mine"}};
    const HttpResponse answer = roundTrip(r);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"build\":1}");
    // A body is never repeated to another origin, whatever the request allows.
    HttpRequest post;
    post.url = server.url("/doc");
    post.redirects = HttpRequest::Redirects::anyOrigin;
    post.body = "private";
    // With a body, the 307 is not followed and comes back as the answer even under anyOrigin.
    EXPECT_EQ(roundTrip(post).status, 307);

    auto seen = elsewhere.received();
    // Only the GET reached the other server, without its custom header, though the no-cache
    // headers from ignoreCache still went along.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("X-Private"));
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
}

TEST_F(CurlHttpClientTest, AnEndlessRedirectLoopEndsWithTheLastRedirect) {
    server.handle("GET", "/loop", [](const auto&, auto& res) { res.set_redirect("/loop", 302); });
    server.start();
    EXPECT_EQ(roundTrip(get(server.url("/loop"))).status, 302);
    // Eleven requests means the first plus ten followed redirects; the eleventh 302 is then
    // returned as the answer instead of being followed again.
    EXPECT_EQ(server.received().size(), 11u);
}

TEST_F(CurlHttpClientTest, LargeBodyArrivesWhole) {
    // An 8 MiB body (8u << 20 = 8,388,608 bytes), compared in full on arrival.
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
            // Writes at most 64 KiB per call from the given offset; the provider is called again
            // with a larger offset until the whole body is sent.
            return sink.write(body->data() + offset, std::min<std::size_t>(64 << 10, body->size() - offset));
        });
    });
    server.start();
    // A separate client whose second argument is 1 MiB, half the 2 MiB body; both paths must fail
    // with the generic message, status 0 and no partial body.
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
    // Port 0 lets bind choose a free loopback port, which getsockname then reads back, so nothing
    // listens at that address.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    // Promises 1000 bytes, sends 100 and closes the connection.
    server.handle("GET", "/cut", [](const auto&, auto& res) {
        // Declares 1000 bytes, writes 100 and returns false, which closes the connection mid-body.
        res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write(std::string(100, 'x').data(), 100);
            return false;
        });
    });
    server.start();

    // A server with a self-signed certificate: since certificate checking stays on, the handshake
    // fails.
    TestHttpServer tls(TestHttpServer::Transport::selfSignedTls);
    tls.handle("GET", "/", [](const auto&, auto& res) { res.set_content("secret", "text/plain"); });
    tls.start();

    struct Case {
        std::string url;
        const char* error;
    };
    // Each failure kind maps to a fixed sentence; unsupported schemes and malformed URLs share the
    // generic "The request failed.".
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
    // The TLS server records no request, so nothing was sent before the handshake failed.
    EXPECT_TRUE(tls.received().empty());
    ::close(sock);
}

TEST_F(CurlHttpClientTest, HeaderWithLineBreakIsNeverSent) {
    server.handle("GET", "/h", [](const auto&, auto& res) { res.set_content("ok", "text/plain"); });
    server.start();
    // A bare LF is rejected as well as CRLF, since either could split the header into two.
    for (std::string bad : {"a\r\nX-Injected: 1", "a\nb"}) {
        HttpRequest r = get(server.url("/h"));
        r.headers = {{"X-Value", bad}};
        const HttpResponse answer = roundTrip(r);
        EXPECT_EQ(answer.transportError, "The request failed.");
    }
    EXPECT_EQ(roundTrip(get(server.url("/h"))).status, 200);
    // Only the final good request reached the server; both bad ones were refused before sending.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(CurlHttpClientTest, SilentServerTimesOutAfterTheRequestsTimeOut) {
    // The stall handler holds the request without answering, so only the 0.4 s time-out can end
    // it.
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

// A server that takes a connection, reads the request's headers and then nothing more,
// with a receive buffer as small as the system allows, so an upload to it stalls soon.
class StalledReceiver {
public:
    // SO_RCVBUF is set before listen, so the accepted connection starts with the smallest buffer
    // the kernel allows.
    StalledReceiver() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 1);
        // Accepts one connection and reads one byte at a time until the blank line that ends the
        // headers, so nothing of the body is consumed. It then leaves the connection open without
        // reading again.
        thread_ = std::thread([this] {
            connection_ = ::accept(listener_, nullptr, nullptr);
            if (connection_ < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(connection_, &c, 1) == 1) head.push_back(c);
        });
    }
    ~StalledReceiver() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        if (connection_ >= 0) ::close(connection_);
        ::close(listener_);
    }
    // Only the port matters; the path is never read by the receiver.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/storage/v1/object/reports/a.m4a"; }

private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(CurlHttpClientTest, AStalledUploadGivesUpAfterTheStallLimit) {
    StalledReceiver receiver;
    HttpRequest r;
    r.url = receiver.url();
    // 16 MiB is far more than the kernel buffers hold, so the upload must stall.
    r.body = randomBytes(16u << 20, 11);
    // The kernel's buffers swallow the first megabytes at once, and curl judges the
    // speed over its last few seconds: a limit above that burst shows the stall within
    // about a second instead of five.
    r.stallLimit = HttpRequest::StallLimit{64l << 20, std::chrono::seconds(1)};
    const auto started = std::chrono::steady_clock::now();
    std::optional<HttpResponse> answer;
    client().send(r, [&](HttpResponse a) { answer = std::move(a); });
    // Pumped for up to 30 s, so a client that ignored the stall limit would be caught by the
    // elapsed-time check below instead of hanging.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return answer.has_value(); }, 30.0));
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(answer->transportError, "The request timed out.");
    // Bounded by the stall limit, not a total time-out of the default 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(CurlHttpClientTest, AStallLimitReplacesTheTotalTimeOut) {
    // Answers after 0.6 s: longer than the request's time-out, shorter than its stall limit.
    server.handle("POST", "/upload", [](const auto& req, auto& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.start();
    HttpRequest r;
    r.url = server.url("/upload");
    r.body = randomBytes(256u << 10, 12);
    r.timeoutSec = 0.2;
    r.stallLimit = HttpRequest::StallLimit{1024, std::chrono::seconds(2)};
    const HttpResponse answer = roundTrip(r);
    ASSERT_FALSE(answer.transportError) << *answer.transportError;
    // The server reports 262,144 bytes received, the full 256 KiB upload.
    EXPECT_EQ(answer.body, std::to_string(256u << 10));
}

TEST_F(CurlHttpClientTest, CompletionWaitsForTheSchedulerAndConcurrentAnswersStayApart) {
    // The path's number is echoed back, so each answer can be matched to the request that asked
    // for it.
    server.handle("GET", R"(/echo/(\d+))", [](const auto& req, auto& res) { res.set_content(req.matches[1].str(), "text/plain"); });
    server.start();
    // Parallel, but within the test server's listen backlog of 5 (more would wait
    // for a SYN retry).
    constexpr int kRequests = 5;
    std::vector<std::optional<std::string>> answers(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        // The lambda copies i and writes only its own slot, so a mixed-up completion would show as
        // a wrong number in that slot.
        client().send(get(server.url("/echo/" + std::to_string(i))), [&answers, i](HttpResponse r) { answers[i] = r.body; });
    }
    // Every answer is posted by the worker, but none runs until the scheduler does.
    ASSERT_TRUE(scheduler.waitForPosts(kRequests));
    for (const auto& a : answers) EXPECT_FALSE(a.has_value());
    // Runs the five posted completions on this thread, the first time any of them can run.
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
    // Releasing lets the stalled handler answer after the cancel, so a late response must also be
    // dropped.
    server.release();

    // Answered and posted, but cancelled before the scheduler ran the completion.
    const auto before = scheduler.postCount();
    const auto posted = client().send(get(server.url("/fast")), [&](HttpResponse) { ++cancelledCalls; });
    ASSERT_TRUE(scheduler.waitForPosts(before + 1));
    client().cancel(posted);
    client().cancel(posted);  // twice, and an id never issued: both harmless
    client().cancel(987654);

    // A normal round trip still works after the cancels and runs the scheduler, giving any wrongly
    // kept completion a chance to run.
    EXPECT_EQ(roundTrip(get(server.url("/fast"))).body, "fast");
    scheduler.manual().runUntilIdle();
    EXPECT_EQ(cancelledCalls, 0);
}

TEST_F(CurlHttpClientTest, DestroyingTheClientDropsEverythingInFlight) {
    server.handle("POST", "/slow", server.stall());
    server.handle("GET", "/fast", [](const auto&, auto& res) { res.set_content("fast", "text/plain"); });
    server.start();

    // Every completion holds a copy of alive, so its use count shows how many completions still
    // exist.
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

    // Destroys the client with three uploads held by the server and one answer waiting in the
    // scheduler.
    client_.reset();
    EXPECT_EQ(alive.use_count(), 1);  // the completions (and what they hold) are gone
    scheduler.manual().runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
