#include "CurlHttpClient.h"

#include <curl/curl.h>
#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quelm {

namespace {

constexpr double kDefaultTimeoutSec = 60.0;

const char* describe(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "The request timed out.";
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to the server.";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The server's address could not be found.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return "A TLS error occurred.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
        return "The network connection was lost.";
    default:
        return "The request failed.";
    }
}

// A header line the caller gave may not carry a line break: curl would send it
// as written and the request would grow extra header lines.
bool safeHeaderPart(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

struct CurlHttpClient::Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string requestBody;
    HttpResponse response;
    std::size_t maxBytes = 0;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (n > t->maxBytes - t->response.body.size()) return 0;  // too large: curl fails the transfer
        t->response.body.append(data, n);
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim (100) or redirect response came before;
            // keep only the headers of the final one.
            t->response.headers.clear();
            return n;
        }
        if (trim(line).empty()) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length > 0) {
                t->response.body.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), t->maxBytes));
            }
            return n;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        return n;
    }
};

CurlHttpClient::Completion CurlHttpClient::Completions::take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = live.find(id);
    if (it == live.end()) return nullptr;
    Completion c = std::move(it->second);
    live.erase(it);
    return c;
}

CurlHttpClient::CurlHttpClient(Scheduler& scheduler, std::size_t maxResponseBytes)
    : scheduler_(scheduler),
      maxResponseBytes_(maxResponseBytes),
      completions_(std::make_shared<Completions>()) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (multi_) worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (multi_) {
        curl_multi_wakeup(multi_);
        worker_.join();
        curl_multi_cleanup(multi_);
    }
    // Destroy the completions outside the lock: their captures may run destructors
    // that call back into code holding other locks.
    std::unordered_map<std::uint64_t, Completion> dropped;
    {
        std::lock_guard lock(completions_->mutex);
        dropped.swap(completions_->live);
    }
}

std::uint64_t CurlHttpClient::send(HttpRequest request, Completion completion) {
    std::uint64_t id;
    {
        std::lock_guard lock(completions_->mutex);
        id = completions_->nextId++;
        completions_->live.emplace(id, std::move(completion));
    }
    if (!multi_) {
        HttpResponse failed;
        failed.transportError = "The request failed.";
        post(id, std::move(failed));
        return id;
    }
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(Pending{id, std::move(request)});
    }
    curl_multi_wakeup(multi_);
    return id;
}

void CurlHttpClient::cancel(std::uint64_t id) {
    Completion dropped = completions_->take(id);
    if (!dropped) return;  // already answered, cancelled or unknown
    {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(id);
    }
    if (multi_) curl_multi_wakeup(multi_);
}

void CurlHttpClient::post(std::uint64_t id, HttpResponse response) {
    std::weak_ptr<Completions> weak = completions_;
    scheduler_.post([weak, id, response = std::move(response)]() mutable {
        auto completions = weak.lock();
        if (!completions) return;
        if (Completion completion = completions->take(id)) completion(std::move(response));
    });
}

std::unique_ptr<CurlHttpClient::Transfer> CurlHttpClient::startTransfer(Pending pending) {
    auto t = std::make_unique<Transfer>();
    t->id = pending.id;
    t->maxBytes = maxResponseBytes_;
    t->requestBody = std::move(pending.request.body);
    HttpRequest& r = pending.request;

    bool ok = true;
    auto append = [&](const std::string& line) {
        if (curl_slist* next = curl_slist_append(t->headerList, line.c_str())) t->headerList = next;
        else ok = false;
    };
    bool typed = false;
    for (const auto& [name, value] : r.headers) {
        if (name.empty() || name.find(':') != std::string::npos || !safeHeaderPart(name) || !safeHeaderPart(value))
            return nullptr;
        typed = typed || strcasecmp(name.c_str(), "Content-Type") == 0;
        // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (r.ignoreCache) {
        append("Cache-Control: no-cache");
        append("Pragma: no-cache");
    }
    // No "Expect: 100-continue" round trip before a request body, and no
    // form-encoded Content-Type the caller did not ask for.
    append("Expect:");
    if (!typed) append("Content-Type:");

    t->easy = curl_easy_init();
    if (!ok || !t->easy) return nullptr;

    CURL* e = t->easy;
    double timeout = std::isfinite(r.timeoutSec) && r.timeoutSec > 0 ? r.timeoutSec : kDefaultTimeoutSec;
    const bool plainHttp = r.url.rfind("http://", 0) == 0;
    ok = curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         // A redirect never leaves TLS once the request used it.
         curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, plainHttp ? "http,https" : "https") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(std::min(timeout, 1e6) * 1000.0))) ==
             CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_USERAGENT, "Quelm") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseBytes_)) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()) == CURLE_OK;
    if (!ok) return nullptr;

    const std::string& method = r.method;
    const bool hasBody = !t->requestBody.empty();
    auto setBody = [&] {
        return curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size())) ==
                   CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data()) == CURLE_OK;
    };
    if (method == "GET" && !hasBody) {
        ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (method == "HEAD") {
        ok = curl_easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (method == "POST") {
        ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK && setBody();
    } else if (method.empty() || !safeHeaderPart(method) || method.find(' ') != std::string::npos) {
        ok = false;
    } else {
        ok = (!hasBody || setBody()) && curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    }
    if (!ok) return nullptr;
    return t;
}

void CurlHttpClient::finish(Transfer& t, int curlCode) {
    HttpResponse response;
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        response = std::move(t.response);
        response.status = static_cast<int>(status);
    } else {
        response.transportError = describe(code);
    }
    post(t.id, std::move(response));
}

void CurlHttpClient::run() {
    // curl is told not to touch signals (it is one thread among many); a write to
    // a closed connection must then fail with EPIPE instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    CURLM* multi = multi_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;
    auto drop = [&](std::uint64_t id) {
        auto it = active.find(id);
        if (it == active.end()) return;
        curl_multi_remove_handle(multi, it->second->easy);
        active.erase(it);
    };

    for (;;) {
        std::vector<Pending> incoming;
        std::vector<std::uint64_t> cancelled;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            incoming.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        for (auto& pending : incoming) {
            const std::uint64_t id = pending.id;
            auto t = startTransfer(std::move(pending));
            if (t && curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
                active.emplace(id, std::move(t));
            } else {
                HttpResponse failed;
                failed.transportError = "The request failed.";
                post(id, std::move(failed));
            }
        }
        for (std::uint64_t id : cancelled) drop(id);

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode result = msg->data.result;
            if (!t) continue;
            finish(*t, result);
            drop(t->id);
        }
        // Sleeps until a socket is ready, curl's next deadline, or a wakeup from
        // send(), cancel() or the destructor.
        curl_multi_poll(multi, nullptr, 0, 10000, nullptr);
    }

    for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy);
    active.clear();
}

}  // namespace quelm
