#include "tests/support/TestHttpServer.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>

namespace quelm::test {

namespace {

// A throw-away EC key and a self-signed certificate for 127.0.0.1, valid for a day.
std::unique_ptr<httplib::Server> makeTlsServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot create a test certificate");
    // The value 2 marks an X.509 version 3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // notBefore is set one minute in the past, and notAfter 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject makes the certificate self-signed; it is signed with its own key
    // just below.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("cannot start a TLS test server");
    return server;
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer(Transport transport) : transport_(transport) {
    server_ = transport == Transport::selfSignedTls ? makeTlsServer() : std::make_unique<httplib::Server>();
    // An idle keep-alive connection holds a server thread (and stop()) this long;
    // enough threads that tests with many parallel requests never queue behind one.
    server_->set_keep_alive_timeout(1);
    // Each connection takes a pool thread, and this pool has 32.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Headers and body go out in separate writes; without this the body waits for
    // the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
}

TestHttpServer::~TestHttpServer() {
    // Releases stalled handlers first, so stop() and join() do not wait on a request that is held
    // forever.
    release();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void TestHttpServer::handle(const std::string& method, const std::string& pattern, Handler handler) {
    // Captures this, so routes must not run after the server object is gone; the destructor stops
    // the server before members go away.
    auto route = [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        record(req);
        handler(req, res);
    };
    if (method == "GET") server_->Get(pattern, route);
    else if (method == "POST") server_->Post(pattern, route);
    else if (method == "PUT") server_->Put(pattern, route);
    else if (method == "PATCH") server_->Patch(pattern, route);
    else if (method == "DELETE") server_->Delete(pattern, route);
    else if (method == "OPTIONS") server_->Options(pattern, route);
    else throw std::invalid_argument("unsupported method " + method);
}

TestHttpServer::Handler TestHttpServer::stall() {
    return [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups; released_ never goes back to false, so after
        // release() every later stalled request is answered at once.
        changed_.wait(lock, [&] { return released_; });
        res.set_content("late", "text/plain");
    };
}

void TestHttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void TestHttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    // The socket already listens after the bind, so clients may connect before this thread runs.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs; the socket already listens.
    while (!server_->is_running()) std::this_thread::yield();
}

std::string TestHttpServer::url(const std::string& target) const {
    const char* scheme = transport_ == Transport::selfSignedTls ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + target;
}

void TestHttpServer::record(const httplib::Request& req) {
    {
        std::lock_guard lock(mutex_);
        // Copies the fields out of the request, so entries outlive the handler call.
        received_.push_back(ReceivedRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
    }
    changed_.notify_all();
}

std::vector<ReceivedRequest> TestHttpServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool TestHttpServer::waitForRequests(std::size_t count, double seconds) {
    std::unique_lock lock(mutex_);
    // Returns whether `count` was reached before the time ran out; each recorded request wakes
    // this wait.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return received_.size() >= count; });
}

}  // namespace quelm::test
