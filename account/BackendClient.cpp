/*
 * Talks HTTP to the backend's auth, storage and table endpoints and holds the single current
 * session. Every request goes through send, which records its id in inFlight_ so that the
 * destructor can cancel it, and drops answers once the client is gone. Each change to current_ is
 * saved through persist on the store runner and announced by emitEvent through the scheduler.
 * start loads the stored session off the main thread, then loaded emits initialSession and starts
 * the refresh ticker. refresh merges concurrent refreshes of one token into a single request, and
 * storage and table calls first get a live access token through session.
 */
#include "account/BackendClient.h"

#include "account/FileBytes.h"
#include "account/Pkce.h"
#include "account/SerialQueue.h"
#include "account/UrlCoding.h"

namespace quelm {

namespace {

// The auth service answers errors in its newer, documented shape for this version.
constexpr const char* authApiVersion = "2024-01-01";
constexpr double authTimeout = 30;
constexpr double apiTimeout = 60;
// A recording of a long session is some megabytes: however long it takes on a slow
// uplink, an upload goes on while it moves, and gives up once it has stalled.
constexpr HttpRequest::StallLimit uploadStallLimit{1024, std::chrono::seconds(60)};

// A transport error or any status outside 200–299 is a failure; a redirect status counts as one.
bool succeeded(const HttpResponse& r) {
    return !r.transportError && r.status >= 200 && r.status < 300;
}

// The service answered that the refresh token or its session no longer exists (as
// opposed to being unreachable, overloaded or rate-limiting us).
bool sessionIsGone(const AccountError& e) {
    // 400, 401 or 403, for example, mean the session is gone. 408, 429, any 5xx and network
    // failures leave it in place, to be retried.
    return e.kind == AccountError::Kind::service && e.status >= 400 && e.status < 500 && e.status != 408 &&
           e.status != 429;
}

std::string stringMember(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// "a//b/" -> "a/b", as the backend's own clients clean a storage path.
std::string cleanStoragePath(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        auto slash = path.find('/', i);
        auto part = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        if (!part.empty()) {
            if (!out.empty()) out.push_back('/');
            out += part;
        }
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    return out;
}

AccountError sessionMissing() {
    return AccountError::make(AccountError::Kind::sessionMissing, "Auth session missing.");
}

AccountError unreadable() {
    return AccountError::make(AccountError::Kind::badResponse, "The server's answer couldn't be read.");
}

}  // namespace

BackendClient::BackendClient(BackendConfig config, Scheduler& scheduler, HttpClient& http,
                             std::shared_ptr<SecretStore> store, WallClock clock, TaskRunner storeRunner)
    : config_(std::move(config)),
      scheduler_(scheduler),
      http_(http),
      store_(std::move(store)),
      clock_(std::move(clock)),
      storeRunner_(std::move(storeRunner)) {
    // Without a supplied runner the client makes its own queue; the lambda holds a raw pointer to
    // it, and ownQueue_ keeps it alive as long as the client.
    if (!storeRunner_) {
        ownQueue_ = std::make_unique<SerialQueue>("quelm.account");
        storeRunner_ = [queue = ownQueue_.get()](std::function<void()> task) { queue->post(std::move(task)); };
    }
}

BackendClient::~BackendClient() {
    // Answers already queued are dropped anyway by the alive check in send.
    for (auto id : inFlight_) http_.cancel(id);
}

void BackendClient::onAuthStateChange(AuthListener listener) {
    listener_ = std::move(listener);
}

// The message comes from the first non-empty member of "msg", "message", "error_description" and
// "error". The code comes from "error_code", then "code", then "error".
AccountError BackendClient::errorFrom(const HttpResponse& r) {
    if (r.transportError) return AccountError::make(AccountError::Kind::network, *r.transportError);
    int status = r.status;
    std::string code, message;
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object()) {
        // The services word their bodies differently: auth "msg" or "message" (or OAuth's
        // "error_description"), storage "message" with the real status as a string in
        // "statusCode", the database "message" with a Postgres code.
        for (const char* key : {"msg", "message", "error_description", "error"}) {
            message = stringMember(j, key);
            if (!message.empty()) break;
        }
        code = stringMember(j, "error_code");
        if (code.empty()) code = stringMember(j, "code");
        if (code.empty()) code = stringMember(j, "error");
        auto sc = j.find("statusCode");
        if (sc != j.end()) {
            int real = 0;
            if (sc->is_number_integer()) {
                real = sc->get<int>();
            } else if (sc->is_string()) {
                try {
                    real = std::stoi(sc->get<std::string>());
                } catch (...) {
                    real = 0;
                }
            }
            // A statusCode of "404" on an HTTP 400 answer yields status 404. An unparsable value
            // or one outside 100–599 keeps the HTTP status.
            if (real >= 100 && real < 600) status = real;
        }
    }
    // The fallback message names the HTTP status, even when statusCode has replaced the status
    // field.
    if (message.empty()) message = "The server answered with status " + std::to_string(r.status) + ".";
    return AccountError::make(AccountError::Kind::service, std::move(message), status, std::move(code));
}

HttpRequest BackendClient::apiRequest(std::string method, std::string url) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers.emplace_back("apikey", config_.publishableKey);
    r.timeoutSec = apiTimeout;
    return r;
}

HttpRequest BackendClient::authRequest(std::string method, const std::string& pathAndQuery) const {
    HttpRequest r = apiRequest(std::move(method), config_.projectUrl + "/auth/v1" + pathAndQuery);
    r.headers.emplace_back("X-Supabase-Api-Version", authApiVersion);
    // Auth calls get the shorter timeout, replacing the one apiRequest set.
    r.timeoutSec = authTimeout;
    return r;
}

void BackendClient::send(HttpRequest request, std::function<void(HttpResponse)> then) {
    std::weak_ptr<int> alive = life_;
    // The id exists only once http_.send returns, so the callback reads it through this shared box
    // rather than capturing a copy.
    auto idBox = std::make_shared<std::uint64_t>(0);
    auto id = http_.send(std::move(request), [this, alive, idBox, then = std::move(then)](HttpResponse r) {
        if (alive.expired()) return;
        inFlight_.erase(*idBox);
        then(std::move(r));
    });
    *idBox = id;
    inFlight_.insert(id);
}

void BackendClient::runStore(std::function<void()> task) {
    storeRunner_(std::move(task));
}

// The text is built now, on the calling thread, and only the write goes to the runner, so saves
// and removals happen in call order. The project URL is saved with it so that loaded ignores a
// session of another project.
void BackendClient::persist() {
    std::optional<std::string> text;
    if (current_) {
        text = nlohmann::json{{"project", config_.projectUrl}, {"session", current_->toJson()}}.dump();
    }
    runStore([store = store_, text = std::move(text)] {
        if (text) {
            store->save(*text);
        } else {
            store->remove();
        }
    });
}

void BackendClient::emitEvent(AuthEvent event, const std::optional<AuthSession>& session) {
    std::weak_ptr<int> alive = life_;
    // Posting means the listener never runs inside the call that changed the session; the session
    // is copied at the time of emitting.
    scheduler_.post([this, alive, event, session] {
        if (alive.expired() || !listener_) return;
        listener_(event, session);
    });
}

void BackendClient::start() {
    // A second start() does nothing, so the session is loaded and the ticker created only once.
    if (started_) return;
    started_ = true;
    std::weak_ptr<int> alive = life_;
    runStore([this, alive, store = store_, &scheduler = scheduler_] {
        auto text = store->load();
        scheduler.post([this, alive, text = std::move(text)] {
            if (!alive.expired()) loaded(text);
        });
    });
}

void BackendClient::loaded(const std::optional<std::string>& text) {
    std::optional<AuthSession> stored;
    if (text) {
        auto j = nlohmann::json::parse(*text, nullptr, false);
        // Unreadable text, another project's session or a session fromJson rejects all leave
        // stored empty, and initialSession then carries no session.
        if (j.is_object() && stringMember(j, "project") == config_.projectUrl) {
            if (auto s = j.find("session"); s != j.end()) stored = AuthSession::fromJson(*s, now());
        }
    }
    // A sign-in that finished while the store was being read is newer than what it held.
    if (!current_) current_ = std::move(stored);
    emitEvent(AuthEvent::initialSession, current_);

    std::weak_ptr<int> alive = life_;
    ticker_ = scheduler_.every(autoRefreshTickSeconds, [this, alive] {
        if (!alive.expired()) tick();
    });
    // The first tick runs now, so an expired stored session is refreshed without waiting a whole
    // interval.
    tick();
}

void BackendClient::tick() {
    if (!current_) return;
    // isExpired() first: it also catches an expiry that makes no sense, before any arithmetic on it.
    if (current_->isExpired(now()) ||
        (current_->expiresAt - now()) / static_cast<std::int64_t>(autoRefreshTickSeconds) <=
            autoRefreshTickThreshold) {
        // The result is ignored here, because finishRefresh updates current_ and emits the events
        // itself.
        refresh(current_->refreshToken, [](const Result<AuthSession>&) {});
    }
}

// Three cases: no session gives sessionMissing and a live one is handed back as a copy, both
// posted so they arrive later; an expired one is refreshed.
void BackendClient::session(Then<AuthSession> then) {
    if (!current_) {
        std::weak_ptr<int> alive = life_;
        scheduler_.post([alive, then = std::move(then)] {
            if (!alive.expired()) then(sessionMissing());
        });
        return;
    }
    if (!current_->isExpired(now())) {
        std::weak_ptr<int> alive = life_;
        scheduler_.post([alive, s = *current_, then = std::move(then)] {
            if (!alive.expired()) then(s);
        });
        return;
    }
    refresh(current_->refreshToken, std::move(then));
}

void BackendClient::refresh(const std::string& refreshToken, Then<AuthSession> then) {
    // Waiters are keyed by refresh token: only the first caller for a token sends a request, and
    // later callers join its list.
    auto [it, first] = refreshing_.try_emplace(refreshToken);
    it->second.push_back(std::move(then));
    if (!first) return;
    HttpRequest r = authRequest("POST", "/token?grant_type=refresh_token");
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = nlohmann::json{{"refresh_token", refreshToken}}.dump();
    send(std::move(r), [this, refreshToken](HttpResponse response) { finishRefresh(refreshToken, response); });
}

void BackendClient::finishRefresh(const std::string& refreshToken, const HttpResponse& response) {
    // The entry is taken out before any waiter runs, so a waiter that refreshes the same token
    // again starts a new request rather than joining a finished one.
    auto node = refreshing_.extract(refreshToken);
    std::vector<Then<AuthSession>> waiters;
    if (!node.empty()) waiters = std::move(node.mapped());

    std::optional<AuthSession> fresh;
    std::optional<AccountError> error;
    if (succeeded(response)) {
        auto j = nlohmann::json::parse(response.body, nullptr, false);
        fresh = AuthSession::fromJson(j, now());
        if (!fresh) error = unreadable();
    } else {
        error = errorFrom(response);
    }

    // Only the session that asked is updated: one signed out or replaced meanwhile stays so.
    const bool current = current_ && current_->refreshToken == refreshToken;
    if (fresh && current) {
        // The service rotates refresh tokens; the newest is the only one that still works.
        current_ = *fresh;
        persist();
        emitEvent(AuthEvent::tokenRefreshed, current_);
    } else if (error && current && sessionIsGone(*error)) {
        removeSession();
    }
    // Every waiter gets the fresh session or the error, even when current_ was not updated.
    for (auto& waiter : waiters) {
        if (fresh) {
            waiter(*fresh);
        } else {
            waiter(*error);
        }
    }
}

void BackendClient::removeSession() {
    current_.reset();
    persist();
    emitEvent(AuthEvent::signedOut, std::nullopt);
}

// The challenge goes to the service, and completeSignIn later proves it with the matching
// verifier.
std::string BackendClient::authorizeUrl(std::string_view provider, std::string_view redirectTo,
                                        std::string_view challenge) const {
    return config_.projectUrl + "/auth/v1/authorize?" +
           buildQuery({{"provider", std::string(provider)},
                       {"redirect_to", std::string(redirectTo)},
                       {"code_challenge", std::string(challenge)},
                       {"code_challenge_method", "s256"}});
}

void BackendClient::signInWithOAuth(const std::string& provider, const std::string& redirectTo, LaunchFlow launch,
                                    Then<AuthSession> then) {
    // Each attempt has its own verifier, so a superseded attempt can't complete a newer one.
    auto pkce = Pkce::generate();
    std::weak_ptr<int> alive = life_;
    // The verifier stays only in this continuation, in memory, and is never placed in a URL.
    launch(authorizeUrl(provider, redirectTo, pkce.challenge),
           [this, alive, verifier = pkce.verifier, then = std::move(then)](Result<std::string> url) {
               if (alive.expired()) return;
               if (!url) {
                   then(url.error());
                   return;
               }
               completeSignIn(url.value(), verifier, then);
           });
}

void BackendClient::completeSignIn(const std::string& callbackUrl, const std::string& verifier, Then<AuthSession> then) {
    auto params = urlParameters(callbackUrl);
    auto param = [&](const char* name) {
        auto it = params.find(name);
        return it == params.end() ? std::string{} : it->second;
    };
    // The service reports a failed sign-in on the redirect (in the query for PKCE, in the
    // fragment for the implicit flow), not as an HTTP answer.
    if (!param("error").empty() || !param("error_description").empty()) {
        auto message = param("error_description");
        if (message.empty()) message = param("error");
        auto code = param("error_code");
        if (code.empty()) code = param("error");
        then(AccountError::make(AccountError::Kind::service, message, 0, code));
        return;
    }
    auto code = param("code");
    if (code.empty()) {
        then(AccountError::make(AccountError::Kind::badResponse, "The sign-in came back without a code."));
        return;
    }
    HttpRequest r = authRequest("POST", "/token?grant_type=pkce");
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = nlohmann::json{{"auth_code", code}, {"code_verifier", verifier}}.dump();
    send(std::move(r), [this, then](HttpResponse response) {
        if (!succeeded(response)) {
            then(errorFrom(response));
            return;
        }
        auto session = AuthSession::fromJson(nlohmann::json::parse(response.body, nullptr, false), now());
        if (!session) {
            then(unreadable());
            return;
        }
        // The new session replaces whatever current_ held, including another user's session.
        current_ = *session;
        persist();
        emitEvent(AuthEvent::signedIn, current_);
        then(*session);
    });
}

void BackendClient::signOut(SignOutScope scope, Done done) {
    // With no session, signing out succeeds at once, reported through the scheduler.
    if (!current_) {
        std::weak_ptr<int> alive = life_;
        scheduler_.post([alive, done = std::move(done)] {
            if (!alive.expired() && done) done(std::nullopt);
        });
        return;
    }
    AuthSession ending = *current_;
    // Signing out works offline too: the session ends here first, the service is told after.
    if (scope != SignOutScope::others) removeSession();
    if (!ending.isExpired(now())) {
        logout(scope, ending.accessToken, std::move(done));
        return;
    }
    // The service only accepts a live token; without one the other devices would stay
    // signed in although the user asked to sign out everywhere.
    std::weak_ptr<int> alive = life_;
    // removeSession has already cleared current_, so finishRefresh finds no matching session and
    // does not restore it; the fresh token serves only for the logout call. If the refresh fails,
    // the stale token is sent anyway.
    refresh(ending.refreshToken, [this, alive, scope, stale = ending.accessToken,
                                  done = std::move(done)](Result<AuthSession> fresh) {
        if (alive.expired()) return;
        logout(scope, fresh ? fresh.value().accessToken : stale, done);
    });
}

void BackendClient::logout(SignOutScope scope, const std::string& accessToken, Done done) {
    // Any scope other than global and local is sent as "others".
    const char* name = scope == SignOutScope::global ? "global" : scope == SignOutScope::local ? "local" : "others";
    HttpRequest r = authRequest("POST", std::string("/logout?scope=") + name);
    r.headers.emplace_back("Authorization", "Bearer " + accessToken);
    send(std::move(r), [done = std::move(done)](HttpResponse response) {
        std::optional<AccountError> error;
        // Already unknown, expired or revoked: the session is as ended as it can be.
        if (!succeeded(response) &&
            (response.transportError || (response.status != 401 && response.status != 403 && response.status != 404))) {
            error = errorFrom(response);
        }
        if (done) done(error);
    });
}

// Goes through session(), so an expired session is refreshed first and a missing one fails with
// sessionMissing.
void BackendClient::withAccessToken(std::function<void(Result<std::string>)> then) {
    session([then = std::move(then)](Result<AuthSession> s) {
        if (s) {
            then(s.value().accessToken);
        } else {
            then(s.error());
        }
    });
}

void BackendClient::upload(const std::string& bucket, const std::string& path, std::string bytes,
                           const FileOptions& options, Then<Upload> then) {
    // The cleaned path is used both in the URL and in the returned Upload.path, so "a//b" comes
    // back as "a/b".
    auto clean = cleanStoragePath(path);
    auto url = config_.projectUrl + "/storage/v1/object/" + percentEncode(bucket) + "/" + percentEncode(clean, true);
    // The lambda is mutable so that the captured bytes can be moved into the request body instead
    // of being copied.
    withAccessToken([this, url, clean, bytes = std::move(bytes), options, then = std::move(then)](
                        Result<std::string> token) mutable {
        if (!token) {
            then(token.error());
            return;
        }
        HttpRequest r = apiRequest("POST", url);
        r.headers.emplace_back("Authorization", "Bearer " + token.value());
        r.headers.emplace_back("x-upsert", options.upsert ? "true" : "false");
        r.headers.emplace_back("cache-control", "max-age=" + options.cacheControl);
        r.headers.emplace_back("content-type", options.contentType);
        r.body = std::move(bytes);
        r.stallLimit = uploadStallLimit;
        send(std::move(r), [clean, then](HttpResponse response) {
            if (!succeeded(response)) {
                then(errorFrom(response));
                return;
            }
            Upload u;
            u.path = clean;
            // A success body that does not parse still counts as an upload, with Id and Key left
            // empty.
            auto j = nlohmann::json::parse(response.body, nullptr, false);
            if (j.is_object()) {
                u.id = stringMember(j, "Id");
                u.key = stringMember(j, "Key");
            }
            then(std::move(u));
        });
    });
}

void BackendClient::uploadFile(const std::string& bucket, const std::string& path, const std::filesystem::path& file,
                               const FileOptions& options, Then<Upload> then) {
    // The file is read whole and at once on the calling thread; a failure is posted, so then
    // always runs later.
    auto bytes = readFileBytes(file);
    if (!bytes) {
        std::weak_ptr<int> alive = life_;
        scheduler_.post([alive, file, then = std::move(then)] {
            if (!alive.expired())
                then(AccountError::make(AccountError::Kind::file,
                                        "Couldn't read " + file.filename().string() + "."));
        });
        return;
    }
    upload(bucket, path, std::move(*bytes), options, std::move(then));
}

void BackendClient::createSignedUrl(const std::string& bucket, const std::string& path, std::int64_t expiresIn,
                                    Then<std::string> then) {
    auto url = config_.projectUrl + "/storage/v1/object/sign/" + percentEncode(bucket) + "/" +
               percentEncode(cleanStoragePath(path), true);
    withAccessToken([this, url, expiresIn, then = std::move(then)](Result<std::string> token) {
        if (!token) {
            then(token.error());
            return;
        }
        HttpRequest r = apiRequest("POST", url);
        r.headers.emplace_back("Authorization", "Bearer " + token.value());
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = nlohmann::json{{"expiresIn", expiresIn}}.dump();
        send(std::move(r), [this, then](HttpResponse response) {
            if (!succeeded(response)) {
                then(errorFrom(response));
                return;
            }
            auto j = nlohmann::json::parse(response.body, nullptr, false);
            auto signedPath = j.is_object() ? stringMember(j, "signedURL") : std::string{};
            // A signedURL that is missing, empty or not starting with "/" is treated as an
            // unreadable answer.
            if (signedPath.empty() || signedPath.front() != '/') {
                then(unreadable());
                return;
            }
            // The service answers a path under the storage API; callers want a full link.
            then(encodeUri(config_.projectUrl + "/storage/v1" + signedPath));
        });
    });
}

void BackendClient::insert(const std::string& table, const nlohmann::ordered_json& row, Done done) {
    auto url = config_.projectUrl + "/rest/v1/" + percentEncode(table);
    withAccessToken([this, url, body = row.dump(), done = std::move(done)](Result<std::string> token) {
        if (!token) {
            done(token.error());
            return;
        }
        HttpRequest r = apiRequest("POST", url);
        r.headers.emplace_back("Authorization", "Bearer " + token.value());
        r.headers.emplace_back("Content-Type", "application/json");
        // return=minimal asks for an empty success body, so success carries no row.
        r.headers.emplace_back("Prefer", "return=minimal");
        r.body = body;
        send(std::move(r), [done](HttpResponse response) {
            if (succeeded(response)) {
                done(std::nullopt);
            } else {
                done(errorFrom(response));
            }
        });
    });
}

}  // namespace quelm
