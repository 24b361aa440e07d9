#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelm::test {

// One request as a handler saw it (the body fully read).
struct ReceivedRequest {
    std::string method;
    std::string path;    // decoded path, without the query
    std::string target;  // the request target exactly as sent, query included
    httplib::Params params;
    httplib::Headers headers;  // names compare case-insensitively
    std::string body;

    // Value of the first header named `name`, or "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

// A real HTTP (or HTTPS, with a fresh self-signed certificate) server on
// 127.0.0.1 at a free port, serving on its own threads. Add routes, then start().
// Every request that reaches a route is recorded before the route runs.
// Handlers run on the server's threads, which stop only when the server is
// destroyed (after the test body): capture what they use by value or shared_ptr,
// not references to the test body's locals.
class TestHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    enum class Transport { plain, selfSignedTls };

    explicit TestHttpServer(Transport transport = Transport::plain);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // method: "GET", "POST", "PUT", "PATCH", "DELETE" or "OPTIONS"; pattern is a regular expression.
    void handle(const std::string& method, const std::string& pattern, Handler handler);
    // A handler that holds the request unanswered until release() or the server
    // stops, then answers 200 "late".
    Handler stall();
    void release();

    void start();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by `target`.
    std::string url(const std::string& target = "") const;

    std::vector<ReceivedRequest> received() const;
    // Waits (real time, as a hang guard) until `count` requests have reached routes.
    bool waitForRequests(std::size_t count, double seconds = 10.0);

    httplib::Server& server() { return *server_; }

private:
    void record(const httplib::Request& req);

    Transport transport_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedRequest> received_;
    bool released_ = false;
};

}  // namespace quelm::test
