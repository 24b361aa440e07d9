/*
 * Runs HTTP requests on one thread that drives a curl multi handle and delivers each response
 * through the caller's Scheduler. send() files the completion under a new id and queues a Pending.
 * run() drains that queue and the cancel list under mutex_, starts transfers and drives curl. For
 * each finished transfer it either posts the response or starts an allowed redirect under the same
 * id. Completions sit in a shared map that posted tasks reach weakly, so of cancel() and delivery
 * only the first to take an id acts, and nothing is delivered after destruction.
 */
#include "engine/CurlHttpClient.h"

#include <curl/curl.h>
#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace quelm {

namespace {

// Used when a request's timeoutSec is zero, negative or not finite.
constexpr double kDefaultTimeoutSec = 60.0;

// Maps curl failures onto a few sentences a user can read; any code not listed gets the generic
// one.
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
    // The explicit length of 3 puts the NUL into the set; a plain literal would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Trims only spaces and tabs in front but also CR and LF at the back, since curl passes each
// header line with its line ending.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// Scheme, host and port (the scheme's default when none is written) of an absolute URL.
std::optional<Origin> originOf(const std::string& url) {
    // If any part fails to parse or cannot be read, the result is empty; the parts read are still
    // freed.
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<Origin> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            Origin o{scheme, host, port};
            for (auto* part : {&o.scheme, &o.host})
                for (auto& c : *part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out = std::move(o);
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

bool isRedirect(long status) {
    // Other 3xx statuses such as 304 are delivered as ordinary responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// State of one easy handle. Its address is curl's write, header and private pointer, so it must
// not move; the active map therefore holds it by unique_ptr.
struct CurlHttpClient::Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // What was sent (its body is what curl reads), kept to follow a redirect.
    Pending sent;
    HttpResponse response;
    std::size_t maxBytes = 0;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        // The body never exceeds maxBytes, so the subtraction cannot wrap. Accepting fewer bytes
        // than offered makes curl end the transfer with a write error.
        if (n > t->maxBytes - t->response.body.size()) return 0;  // too large: curl fails the transfer
        t->response.body.append(data, n);
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        // rfind at position 0 is a prefix test.
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim (100) or redirect response came before;
            // keep only the headers of the final one.
            t->response.headers.clear();
            return n;
        }
        // A blank line ends a header block. The reserve is capped at maxBytes, so a huge announced
        // Content-Length cannot force a huge allocation.
        if (trim(line).empty()) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length > 0) {
                t->response.body.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), t->maxBytes));
            }
            return n;
        }
        const auto colon = line.find(':');
        // Lines without a colon carry no name and are ignored.
        if (colon == std::string_view::npos) return n;
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        return n;
    }
};

// Removing while returning means at most one caller ever gets a given completion; an unknown id
// gives null.
CurlHttpClient::Completion CurlHttpClient::Completions::take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = live.find(id);
    if (it == live.end()) return nullptr;
    Completion c = std::move(it->second);
    live.erase(it);
    return c;
}

bool CurlHttpClient::Completions::has(std::uint64_t id) {
    std::lock_guard lock(mutex);
    return live.count(id) > 0;
}

CurlHttpClient::CurlHttpClient(Scheduler& scheduler, std::size_t maxResponseBytes)
    : scheduler_(scheduler),
      maxResponseBytes_(maxResponseBytes),
      completions_(std::make_shared<Completions>()) {
    static std::once_flag globalInit;
    // curl_global_init must run once per process before other curl use, so every client shares the
    // once_flag.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    // Without a multi handle no worker starts, and send() fails each request at once through
    // post().
    if (multi_) worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (multi_) {
        // The wakeup breaks curl_multi_poll so the worker sees stopping_ without waiting out its
        // 10 s poll.
        curl_multi_wakeup(multi_);
        worker_.join();
        curl_multi_cleanup(multi_);
    }
    // Destroy the completions outside the lock: their captures may run destructors
    // that call back into code holding other locks.
    std::unordered_map<std::uint64_t, Completion> dropped;
    {
        // Swapping moves the completions out under the lock; they are destroyed when `dropped`
        // leaves scope.
        std::lock_guard lock(completions_->mutex);
        dropped.swap(completions_->live);
    }
}

std::uint64_t CurlHttpClient::send(HttpRequest request, Completion completion) {
    std::uint64_t id;
    {
        std::lock_guard lock(completions_->mutex);
        id = completions_->nextId++;
        // The completion is filed before the request is queued, so a response can never arrive
        // before its completion exists.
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
        // For example timeoutSec 0 or NaN gives 60 s, and 5e6 gives 1e6. The deadline is absolute,
        // so redirect hops share one budget.
        const double timeout =
            std::isfinite(request.timeoutSec) && request.timeoutSec > 0 ? std::min(request.timeoutSec, 1e6)
                                                                        : kDefaultTimeoutSec;
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
        // A request begun on https stays on https for every hop (see redirected() and the protocol
        // list).
        const bool secure = strncasecmp(request.url.c_str(), "https://", 8) == 0;
        incoming_.push_back(Pending{id, std::move(request), 0, deadline, secure});
    }
    curl_multi_wakeup(multi_);
    return id;
}

void CurlHttpClient::cancel(std::uint64_t id) {
    // Taking the completion first means a response already posted finds nothing and is dropped.
    Completion dropped = completions_->take(id);
    if (!dropped) return;  // already answered, cancelled or unknown
    {
        std::lock_guard lock(mutex_);
        // The worker removes the transfer on its next pass.
        cancelled_.push_back(id);
    }
    if (multi_) curl_multi_wakeup(multi_);
}

void CurlHttpClient::post(std::uint64_t id, HttpResponse response) {
    std::weak_ptr<Completions> weak = completions_;
    // The task holds the completions weakly, so a response queued when the client is destroyed is
    // dropped.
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
    t->sent = std::move(pending);
    HttpRequest& r = t->sent.request;

    bool ok = true;
    // A failed append keeps the existing list and marks the transfer as failed, so nothing leaks.
    auto append = [&](const std::string& line) {
        if (curl_slist* next = curl_slist_append(t->headerList, line.c_str())) t->headerList = next;
        else ok = false;
    };
    bool typed = false;
    for (const auto& [name, value] : r.headers) {
        // A bad header refuses the whole request rather than dropping that header; run() then
        // posts "The request failed."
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
    // An empty "Content-Type:" removes the type curl would otherwise add to POSTFIELDS bodies.
    if (!typed) append("Content-Type:");

    t->easy = curl_easy_init();
    if (!ok || !t->easy) return nullptr;

    CURL* e = t->easy;
    if (r.stallLimit) {
        // No total limit, only the stall limit; connecting gets the same allowance.
        const long seconds = std::max<long>(1, static_cast<long>(std::min<std::int64_t>(r.stallLimit->time.count(), 86400)));
        ok = curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, r.stallLimit->bytesPerSecond)) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds) == CURLE_OK;
    } else {
        // What is left of the request's time, across the redirects it followed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t->sent.deadline -
                                                                                std::chrono::steady_clock::now());
        // At least 1 ms, because 0 would mean no limit to curl; a hop begun after the deadline
        // gets 1 ms and fails with a timeout.
        ok = curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count()))) ==
             CURLE_OK;
    }
    // Redirects are followed by run(), which checks where they lead; curl follows none
    // and never sends credentials to a host it was not given.
    ok = ok && curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, t->sent.secure ? "https" : "http,https") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_USERAGENT, "Quelm") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseBytes_)) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()) == CURLE_OK;
    // Any option curl refuses fails the transfer before it starts.
    if (!ok) return nullptr;

    const std::string& method = r.method;
    const bool hasBody = !r.body.empty();
    auto setBody = [&] {
        return curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data()) == CURLE_OK;
    };
    // A GET with a body goes through CUSTOMREQUEST below, so the body is still sent.
    if (method == "GET" && !hasBody) {
        ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (method == "HEAD") {
        ok = curl_easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (method == "POST") {
        ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK && setBody();
    } else if (method.empty() || !safeHeaderPart(method) || method.find(' ') != std::string::npos) {
        ok = false;
    } else {
        // POSTFIELDS points into t->sent.request.body, which lives as long as the Transfer that
        // curl reads it from.
        ok = (!hasBody || setBody()) && curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    }
    if (!ok) return nullptr;
    return t;
}

// A redirect that redirected() refuses, or one beyond kMaxRedirects, is delivered as the 3xx
// response itself.
std::optional<CurlHttpClient::Pending> CurlHttpClient::finish(Transfer& t, int curlCode) {
    HttpResponse response;
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (isRedirect(status) && t.sent.redirects < kMaxRedirects &&
            curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
            if (auto next = redirected(t.sent, status, location)) return next;
        }
        response = std::move(t.response);
        response.status = static_cast<int>(status);
    } else {
        // On a transport failure the status keeps its default and the partial body is not
        // delivered.
        response.transportError = describe(code);
    }
    post(t.id, std::move(response));
    return std::nullopt;
}

std::optional<CurlHttpClient::Pending> CurlHttpClient::redirected(const Pending& sent, long status,
                                                                  const std::string& location) {
    const auto from = originOf(sent.request.url);
    const auto to = originOf(location);
    // A Location header that does not parse leaves the 3xx response as it is.
    if (!from || !to) return std::nullopt;
    // Only http and https targets are followed, and plain http only while no hop has been https:
    // https→http is refused, while http→https is allowed and secure from then on.
    if (to->scheme != "https" && (to->scheme != "http" || sent.secure)) return std::nullopt;
    const bool sameOrigin = *from == *to;
    if (!sameOrigin && sent.request.redirects != HttpRequest::Redirects::anyOrigin) return std::nullopt;

    // Same id and deadline, with one more redirect counted.
    Pending next{sent.id, sent.request, sent.redirects + 1, sent.deadline, sent.secure || to->scheme == "https"};
    HttpRequest& r = next.request;
    r.url = location;
    // As browsers do: 303 turns anything but HEAD into a GET, 301 and 302 turn a POST
    // into one; 307 and 308 repeat the request as it was.
    const bool toGet = (status == 303 && r.method != "HEAD") || ((status == 301 || status == 302) && r.method == "POST");
    if (toGet) {
        r.method = "GET";
        r.body.clear();
        // Content-Type goes with the body it described.
        std::erase_if(r.headers, [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    }
    if (!sameOrigin) {
        // Another server gets nothing of ours: no key, token, context or body.
        if (r.method != "GET" && r.method != "HEAD") return std::nullopt;
        r.headers.clear();
        r.body.clear();
    }
    return next;
}

void CurlHttpClient::run() {
    // curl is told not to touch signals (it is one thread among many); a write to
    // a closed connection must then fail with EPIPE instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    // Transfers are owned here, keyed by id. drop() removes the handle from curl before freeing
    // the Transfer that curl points to.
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
            // The stop check comes before draining, so requests queued after the stop never start;
            // the destructor drops their completions.
            if (stopping_) break;
            incoming.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        auto begin = [&](Pending pending) {
            const std::uint64_t id = pending.id;
            auto t = startTransfer(std::move(pending));
            if (t && curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
                active.emplace(id, std::move(t));
            } else {
                HttpResponse failed;
                failed.transportError = "The request failed.";
                post(id, std::move(failed));
            }
        };
        for (auto& pending : incoming) begin(std::move(pending));
        // Cancels run after starts, so a request sent and cancelled within one pass is started and
        // removed at once.
        for (std::uint64_t id : cancelled) drop(id);

        int running = 0;
        // perform advances every transfer without blocking; finished ones are reported through
        // curl_multi_info_read.
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode result = msg->data.result;
            // CURLOPT_PRIVATE holds the Transfer, so a handle without one is skipped.
            if (!t) continue;
            auto next = finish(*t, result);
            const std::uint64_t id = t->id;
            // drop() frees the Transfer, which is why the id is copied first.
            drop(id);
            // A redirect to follow goes on under the same id, unless it was cancelled meanwhile.
            if (next && completions_->has(id)) begin(std::move(*next));
        }
        // Sleeps until a socket is ready, curl's next deadline, or a wakeup from
        // send(), cancel() or the destructor.
        curl_multi_poll(multi, nullptr, 0, 10000, nullptr);
    }

    // Transfers still running at stop are removed and freed without a response.
    for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy);
    active.clear();
}

}  // namespace quelm
