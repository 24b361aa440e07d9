#include "backend-standin/BackendStandin.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace quelm {

namespace {

using json = nlohmann::json;

// Unpadded base64url: bytes are shifted into buffer eight bits at a time and drained six at a
// time, and leftover bits are left-aligned into a final character. For example, the single byte
// 0xFF gives "_" (63) and then "w" (0b110000 = 48).
std::string base64Url(const unsigned char* data, std::size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            out.push_back(alphabet[(buffer >> (bits - 6)) & 63]);
            bits -= 6;
        }
    }
    if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63]);
    return out;
}

std::string base64Url(const std::string& s) {
    return base64Url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// n random bytes become ceil(8n/6) characters; for example, 16 bytes give 22.
std::string randomText(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    RAND_bytes(b.data(), static_cast<int>(b.size()));
    return base64Url(b.data(), b.size());
}

// Random version-4 UUID: the high nibble of byte 6 is forced to 4 and the top two bits of byte 8
// to 10. Dashes go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 lowercase hex form.
std::string uuid() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[b[i] >> 4]);
        s.push_back(hex[b[i] & 15]);
    }
    return s;
}

// PKCE S256 challenge: the unpadded base64url of the verifier's SHA-256, which is 43 characters
// for the 32-byte digest.
std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(digest, sizeof digest);
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Dashes must be at 8, 13, 18 and 23 and hex digits elsewhere; both letter cases pass, and no
// version nibble is checked.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Percent-encoding as Go's url.Values.Encode writes a redirect's query (spaces as '+').
std::string formEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Unreserved characters are kept and every other byte becomes %XX in uppercase hex; for
        // example, "a b/c" becomes "a+b%2Fc".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The service's allow-list patterns: '*' matches any run of characters but the
// separators '.' and '/', '**' any run at all, '?' one character but a separator.
bool globMatches(std::string_view pattern, std::string_view text) {
    // An empty pattern matches only empty text. For example, "*.example.com" matches
    // "app.example.com" but not "a.b.example.com", because '*' cannot cross the first '.'.
    if (pattern.empty()) return text.empty();
    auto separator = [](char c) { return c == '.' || c == '/'; };
    if (pattern.substr(0, 2) == "**") {
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (globMatches(pattern.substr(2), text.substr(i))) return true;
        return false;
    }
    if (pattern.front() == '*') {
        // '*' tries consuming zero characters, then one more each round, and stops after trying
        // the position of the first separator, so the separator itself is left for the rest of the
        // pattern.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (globMatches(pattern.substr(1), text.substr(i))) return true;
            if (i < text.size() && separator(text[i])) break;
        }
        return false;
    }
    if (text.empty()) return false;
    if (pattern.front() == '?' ? separator(text.front()) : pattern.front() != text.front()) return false;
    return globMatches(pattern.substr(1), text.substr(1));
}

std::string withQuery(const std::string& url, const std::string& query) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

// All mutable state of the server. Handlers reach it only through the locking wrapper in routes(),
// and the public methods take the same mutex.
struct BackendStandin::State {
    Options options;
    mutable std::mutex mutex;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // The port actually bound, including when start() was given 0.
    int port = 0;

    // The user that each successful authorize() signs in, copied into users at that moment.
    User signingIn{"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "reporter@example.com"};
    std::map<std::string, User> users;

    // A pending authorization code: its PKCE challenge, its lowercased method, its user, and its
    // issue time, which is checked against flowStateLifetime.
    struct FlowState {
        std::string challenge;
        std::string method;
        std::string userId;
        std::int64_t createdAt = 0;
    };
    std::map<std::string, FlowState> flows;  // by auth code

    // A rotated token stays in the map, revoked, with its revocation time and the token that
    // replaced it, so a retry within refreshReuseInterval can be answered with that child.
    struct RefreshToken {
        std::string sessionId;
        bool revoked = false;
        std::int64_t revokedAt = 0;
        std::string child;
    };
    std::map<std::string, std::string> sessions;  // session id -> user id
    std::map<std::string, RefreshToken> refreshTokens;

    struct AccessToken {
        std::string userId;
        std::string sessionId;
        std::int64_t expiresAt = 0;
    };
    // Tokens are valid only by being present here; nothing checks a signature, and an unknown
    // token fails as "invalid signature".
    std::map<std::string, AccessToken> accessTokens;

    // Only these buckets exist; uploading to any other gives "Bucket not found".
    std::set<std::string> buckets{"reports"};
    std::map<std::string, StoredObject> objects;  // "bucket/name"
    struct SignedLink {
        std::string key;
        std::int64_t expiresAt = 0;
    };
    std::map<std::string, SignedLink> signedLinks;  // by token

    // Only the reports table exists; inserting into any other gives PGRST205.
    std::map<std::string, std::vector<json>> tables{{"reports", {}}};
    std::int64_t nextRowId = 1;

    struct Failure {
        int status;
        std::string body;
        int after;  // requests still let through before this one fails
    };
    // Scripted failures per route, consumed front first by scriptedFailure().
    std::map<Route, std::deque<Failure>> failures;
    // Queued (error, error_code, error_description) triples, each sent back in the redirect of one
    // later authorize().
    std::deque<std::array<std::string, 3>> authorizeFailures;
    std::vector<Call> calls;

    // Seconds since the epoch, taken from options.clock when it is set so tests can move time.
    std::int64_t now() const {
        if (options.clock) return options.clock();
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // ---- shared checks --------------------------------------------------------------

    // The API gateway's key check, in front of every service but the browser's authorize.
    bool gatewayAdmits(const httplib::Request& req, httplib::Response& res) const {
        auto key = req.get_header_value("apikey");
        if (key.empty()) {
            sendJson(res, 401,
                     {{"message", "No API key found in request"},
                      {"hint", "No `apikey` request header or url param was found."}});
            return false;
        }
        // A missing key and a wrong key get different messages, both with status 401.
        if (key != options.publishableKey) {
            sendJson(res, 401,
                     {{"message", "Invalid API key"}, {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
            return false;
        }
        return true;
    }

    // The front failure first lets `after` requests through, counting down once per request, so
    // after = 2 fails the third request. A failure with an empty body sets only the status.
    bool scriptedFailure(Route route, httplib::Response& res) {
        auto it = failures.find(route);
        if (it == failures.end() || it->second.empty()) return false;
        if (it->second.front().after > 0) {
            --it->second.front().after;
            return false;
        }
        auto [status, body, after] = it->second.front();
        it->second.pop_front();
        res.status = status;
        if (!body.empty()) res.set_content(body, "application/json");
        return true;
    }

    std::string bearer(const httplib::Request& req) const {
        auto h = req.get_header_value("Authorization");
        // The scheme matches in any case and must be followed by at least one character of token.
        if (h.size() > 7 && lower(h.substr(0, 7)) == "bearer ") return h.substr(7);
        return {};
    }

    // The user an access token speaks for; nothing (and `why`) when it doesn't verify.
    std::optional<AccessToken> verify(const std::string& token, std::string& why) const {
        auto it = accessTokens.find(token);
        if (it == accessTokens.end()) {
            why = "invalid signature";
            return std::nullopt;
        }
        // A token counts as expired from the second equal to expiresAt onwards.
        if (now() >= it->second.expiresAt) {
            why = "expired";
            return std::nullopt;
        }
        return it->second;
    }

    void authError(const httplib::Request& req, httplib::Response& res, int status, const std::string& code,
                   const std::string& message) const {
        // Clients whose version header compares at or above the fixed version string, by plain
        // string comparison, get {code, message}. All others get the numeric status in code, with
        // the text code in error_code and the message in msg.
        auto version = req.get_header_value("X-Supabase-Api-Version");
        if (!version.empty() && version >= "2024-01-01") {
            res.set_header("X-Supabase-Api-Version", "2024-01-01");
            sendJson(res, status, {{"code", code}, {"message", message}});
        } else {
            sendJson(res, status, {{"code", status}, {"error_code", code}, {"msg", message}});
        }
    }

    // Storage answers nearly every error with HTTP 400 and the real status as a string.
    static void storageError(httplib::Response& res, const std::string& status, const std::string& error,
                             const std::string& message) {
        sendJson(res, 400, {{"statusCode", status}, {"error", error}, {"message", message}});
    }

    static void postgrestError(httplib::Response& res, int status, const std::string& code,
                               const std::string& message) {
        sendJson(res, status, {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
    }

    // ---- auth -----------------------------------------------------------------------

    json userJson(const std::string& userId) const {
        // An unknown user id gets an empty email but otherwise the same record.
        auto it = users.find(userId);
        std::string email = it == users.end() ? std::string{} : it->second.email;
        return {{"id", userId},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", email},
                {"app_metadata", {{"provider", "apple"}, {"providers", json::array({"apple"})}}},
                {"user_metadata", json::object()},
                {"is_anonymous", false}};
    }

    // The token has JWT shape, with a base64url header and claims, but its third part is random
    // text rather than a signature; only its entry in accessTokens makes it valid. The random jti
    // keeps tokens unique.
    std::string issueAccessToken(const std::string& userId, const std::string& sessionId, std::int64_t expiresAt) {
        json header = {{"alg", "HS256"}, {"typ", "JWT"}};
        json payload = {{"sub", userId},       {"exp", expiresAt},      {"session_id", sessionId},
                        {"aud", "authenticated"}, {"role", "authenticated"}, {"jti", randomText(9)}};
        auto token = base64Url(header.dump()) + "." + base64Url(payload.dump()) + "." + randomText(32);
        accessTokens[token] = AccessToken{userId, sessionId, expiresAt};
        return token;
    }

    json sessionJson(const std::string& userId, const std::string& sessionId, const std::string& refreshToken) {
        // expires_at is absolute and expires_in relative; for example, now = 1000 with a lifetime
        // of 3600 gives 4600 and 3600.
        auto expiresAt = now() + options.accessTokenLifetime;
        return {{"access_token", issueAccessToken(userId, sessionId, expiresAt)},
                {"token_type", "bearer"},
                {"expires_in", options.accessTokenLifetime},
                {"expires_at", expiresAt},
                {"refresh_token", refreshToken},
                {"user", userJson(userId)}};
    }

    // Drops the session and all of its refresh tokens, revoked ones included. Access tokens issued
    // for it stay in accessTokens.
    void endSession(const std::string& sessionId) {
        sessions.erase(sessionId);
        for (auto it = refreshTokens.begin(); it != refreshTokens.end();) {
            if (it->second.sessionId == sessionId) {
                it = refreshTokens.erase(it);
            } else {
                ++it;
            }
        }
    }

    void authorize(const httplib::Request& req, httplib::Response& res) {
        auto provider = req.get_param_value("provider");
        if (provider != "apple") {
            authError(req, res, 400, "validation_failed",
                      "Unsupported provider: provider " + provider + " could not be found");
            return;
        }
        auto challenge = req.get_param_value("code_challenge");
        auto method = lower(req.get_param_value("code_challenge_method"));
        // The method is compared lowercased, so "S256" passes; a missing challenge or any other
        // method is rejected.
        if (challenge.empty() || (method != "s256" && method != "plain")) {
            authError(req, res, 400, "validation_failed",
                      "PKCE flow requires code_challenge and code_challenge_method");
            return;
        }
        auto redirect = req.get_param_value("redirect_to");
        // Matched as the service does, without the fragment.
        const auto unfragmented = std::string_view(redirect).substr(0, redirect.find('#'));
        // A redirect that matches no allow-list pattern, which includes every redirect when the
        // list is empty, falls back to siteUrl instead of failing.
        if (std::none_of(options.redirectAllowList.begin(), options.redirectAllowList.end(),
                         [&](const std::string& pattern) { return globMatches(pattern, unfragmented); })) {
            redirect = options.siteUrl;
        }
        // From here on, outcomes travel in the redirect's query; the status stays 302.
        res.status = 302;
        if (!authorizeFailures.empty()) {
            auto f = authorizeFailures.front();
            authorizeFailures.pop_front();
            res.set_header("Location", withQuery(redirect, "error=" + formEncode(f[0]) + "&error_code=" +
                                                               formEncode(f[1]) + "&error_description=" +
                                                               formEncode(f[2])));
            return;
        }
        // The signing-in user is stored again each time a code is issued, and the code is a fresh
        // UUID mapped to the flow.
        users[signingIn.id] = signingIn;
        auto code = uuid();
        flows[code] = FlowState{challenge, method, signingIn.id, now()};
        res.set_header("Location", withQuery(redirect, "code=" + code));
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        auto grant = req.get_param_value("grant_type");
        // Each grant consults its own queue of scripted failures before doing any work.
        if (grant == "pkce") {
            if (!scriptedFailure(Route::pkceExchange, res)) exchange(req, res);
        } else if (grant == "refresh_token") {
            if (!scriptedFailure(Route::refresh, res)) refresh(req, res);
        } else {
            authError(req, res, 400, "validation_failed", "unsupported_grant_type");
        }
    }

    void exchange(const httplib::Request& req, httplib::Response& res) {
        // Parsed without exceptions: invalid JSON gives a discarded value, which is not an object.
        auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            authError(req, res, 400, "bad_json", "Could not parse request body as JSON");
            return;
        }
        auto code = body.value("auth_code", std::string{});
        auto verifier = body.value("code_verifier", std::string{});
        if (code.empty() || verifier.empty()) {
            authError(req, res, 400, "validation_failed",
                      "invalid request: both auth code and code verifier should be non-empty");
            return;
        }
        auto it = flows.find(code);
        if (it == flows.end()) {
            authError(req, res, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
            return;
        }
        // Codes older than flowStateLifetime are erased as well as refused, so a retry gets
        // flow_state_not_found. With created 100 and lifetime 300, a code is accepted up to 400.
        if (now() - it->second.createdAt > options.flowStateLifetime) {
            flows.erase(it);
            authError(req, res, 404, "flow_state_expired", "invalid flow state, flow state has expired");
            return;
        }
        const auto& flow = it->second;
        // s256 compares the hash of the verifier, and plain compares the verifier itself. A wrong
        // verifier leaves the code in place for another attempt.
        auto expected = flow.method == "s256" ? s256(verifier) : verifier;
        if (expected != flow.challenge) {
            authError(req, res, 403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
            return;
        }
        // A good exchange uses up the code and opens a new session with its first refresh token.
        auto userId = flow.userId;
        flows.erase(it);
        auto sessionId = uuid();
        sessions[sessionId] = userId;
        auto refreshToken = randomText(16);
        refreshTokens[refreshToken] = RefreshToken{sessionId, false, 0, {}};
        sendJson(res, 200, sessionJson(userId, sessionId, refreshToken));
    }

    void refresh(const httplib::Request& req, httplib::Response& res) {
        auto body = json::parse(req.body, nullptr, false);
        auto presented = body.is_object() ? body.value("refresh_token", std::string{}) : std::string{};
        if (presented.empty()) {
            authError(req, res, 400, "validation_failed", "refresh_token required");
            return;
        }
        auto it = refreshTokens.find(presented);
        if (it == refreshTokens.end()) {
            authError(req, res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            return;
        }
        auto sessionId = it->second.sessionId;
        auto userId = sessions.at(sessionId);
        std::string next;
        if (it->second.revoked) {
            // A client that lost the answer may retry with the old token for a moment and
            // gets the current one; later, reuse looks like theft and ends the session.
            auto child = refreshTokens.find(it->second.child);
            // With an interval of 10 and a token rotated at 100, presenting it again at 105
            // returns the same child. Presenting it at 111, or after the child has itself been
            // rotated, ends the whole session.
            if (now() - it->second.revokedAt <= options.refreshReuseInterval && child != refreshTokens.end() &&
                !child->second.revoked) {
                next = it->second.child;
            } else {
                endSession(sessionId);
                authError(req, res, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
                return;
            }
        } else {
            // Rotation: a fresh token joins the session, and the presented one is kept, revoked,
            // pointing at it.
            next = randomText(16);
            refreshTokens[next] = RefreshToken{sessionId, false, 0, {}};
            auto& old = refreshTokens[presented];
            old.revoked = true;
            old.revokedAt = now();
            old.child = next;
        }
        // Both branches issue a fresh access token for the session's user.
        sendJson(res, 200, sessionJson(userId, sessionId, next));
    }

    void logout(const httplib::Request& req, httplib::Response& res) {
        auto token = bearer(req);
        if (token.empty()) {
            authError(req, res, 401, "no_authorization", "This endpoint requires a Bearer token");
            return;
        }
        std::string why;
        auto claims = verify(token, why);
        if (!claims) {
            authError(req, res, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is " + why);
            return;
        }
        if (!sessions.count(claims->sessionId)) {
            authError(req, res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
            return;
        }
        // scope defaults to global. local ends only this session, global ends every session of the
        // user, and others ends all but this one.
        auto scope = req.has_param("scope") ? req.get_param_value("scope") : std::string("global");
        if (scope == "local") {
            endSession(claims->sessionId);
        } else if (scope == "global" || scope == "others") {
            // Ids are collected first because endSession() erases from sessions, which would break
            // the loop over it.
            std::vector<std::string> ending;
            for (const auto& [id, user] : sessions)
                if (user == claims->userId && (scope == "global" || id != claims->sessionId)) ending.push_back(id);
            for (const auto& id : ending) endSession(id);
        } else {
            authError(req, res, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
            return;
        }
        // Success returns no body.
        res.status = 204;
    }

    // ---- storage --------------------------------------------------------------------

    // The storage role of the caller: the user of a valid token, or anonymous; false
    // (answered) when a token is given but doesn't verify.
    bool storageCaller(const httplib::Request& req, httplib::Response& res, std::optional<AccessToken>& caller) const {
        auto token = bearer(req);
        // Sending the publishable key as the bearer counts as anonymous, the same as sending no
        // token.
        if (token.empty() || token == options.publishableKey) return true;
        std::string why;
        caller = verify(token, why);
        if (!caller) {
            storageError(res, "400", "InvalidJWT", why == "expired" ? "jwt expired" : "invalid signature");
            return false;
        }
        return true;
    }

    // Splits at the first slash: "reports/u1/a.wav" gives bucket "reports" and name "u1/a.wav"; a
    // path with no slash gives an empty name.
    static std::pair<std::string, std::string> splitObjectPath(const std::string& rest) {
        auto slash = rest.find('/');
        if (slash == std::string::npos) return {rest, {}};
        return {rest.substr(0, slash), rest.substr(slash + 1)};
    }

    // The bucket's policy: a user reads and writes only under a folder named after them.
    static bool ownsFolder(const std::optional<AccessToken>& caller, const std::string& name) {
        if (!caller) return false;
        // Anonymous callers own nothing, and a name with no folder, such as "a.wav", fails too.
        auto slash = name.find('/');
        return slash != std::string::npos && name.substr(0, slash) == caller->userId;
    }

    void upload(const httplib::Request& req, httplib::Response& res, const std::string& rest) {
        std::optional<AccessToken> caller;
        if (!storageCaller(req, res, caller)) return;
        auto [bucket, name] = splitObjectPath(rest);
        // Checks run in a fixed order: bucket, key, ownership, duplicate. The first that fails
        // decides the answer.
        if (!buckets.count(bucket)) {
            storageError(res, "404", "Bucket not found", "Bucket not found");
            return;
        }
        if (name.empty()) {
            storageError(res, "400", "InvalidKey", "Invalid key: " + name);
            return;
        }
        if (!ownsFolder(caller, name)) {
            storageError(res, "403", "Unauthorized", "new row violates row-level security policy");
            return;
        }
        auto key = bucket + "/" + name;
        // An existing key is replaced only when x-upsert is exactly "true".
        if (objects.count(key) && req.get_header_value("x-upsert") != "true") {
            storageError(res, "409", "Duplicate", "The resource already exists");
            return;
        }
        StoredObject o;
        o.bucket = bucket;
        o.name = name;
        // caller is set here because ownsFolder() refused anonymous callers.
        o.owner = caller->userId;
        o.contentType = req.get_header_value("Content-Type");
        o.cacheControl = req.get_header_value("Cache-Control");
        o.bytes = req.body;
        objects[key] = std::move(o);
        sendJson(res, 200, {{"Id", uuid()}, {"Key", key}});
    }

    void sign(const httplib::Request& req, httplib::Response& res, const std::string& rest) {
        std::optional<AccessToken> caller;
        if (!storageCaller(req, res, caller)) return;
        auto body = json::parse(req.body, nullptr, false);
        // expiresIn must be an integer of at least one second.
        if (!body.is_object() || !body.contains("expiresIn")) {
            storageError(res, "400", "Error", "body must have required property 'expiresIn'");
            return;
        }
        if (!body["expiresIn"].is_number_integer() || body["expiresIn"].get<std::int64_t>() < 1) {
            storageError(res, "400", "Error", "body/expiresIn must be >= 1");
            return;
        }
        auto [bucket, name] = splitObjectPath(rest);
        auto key = bucket + "/" + name;
        // Row-level security hides what the caller may not read: it looks missing.
        if (!objects.count(key) || !ownsFolder(caller, name)) {
            storageError(res, "404", "not_found", "Object not found");
            return;
        }
        // The random token maps to the key and an expiry. For example, expiresIn 60 at 1000 works
        // until second 1060, when signedDownload() starts refusing it.
        auto token = randomText(24);
        signedLinks[token] = SignedLink{key, now() + body["expiresIn"].get<std::int64_t>()};
        sendJson(res, 200, {{"signedURL", "/object/sign/" + key + "?token=" + token}});
    }

    // No API key or bearer is checked here; the token alone grants the read. The link serves
    // whatever bytes are currently stored under its key.
    void signedDownload(const httplib::Request& req, httplib::Response& res, const std::string& rest) {
        const auto& key = rest;
        auto it = signedLinks.find(req.get_param_value("token"));
        // A token that was issued for another key is refused as a bad signature.
        if (it == signedLinks.end() || it->second.key != key) {
            storageError(res, "400", "InvalidSignature", "invalid signature");
            return;
        }
        if (now() >= it->second.expiresAt) {
            storageError(res, "400", "InvalidJWT", "jwt expired");
            return;
        }
        auto object = objects.find(key);
        if (object == objects.end()) {
            storageError(res, "404", "not_found", "Object not found");
            return;
        }
        res.status = 200;
        res.set_content(object->second.bytes, object->second.contentType.c_str());
        res.set_header("Cache-Control", object->second.cacheControl);
    }

    // ---- database -------------------------------------------------------------------

    void insert(const httplib::Request& req, httplib::Response& res, const std::string& table) {
        // Same caller rules as storage, but a bad token is answered in PostgREST's shape with
        // status 401.
        std::optional<AccessToken> caller;
        auto token = bearer(req);
        if (!token.empty() && token != options.publishableKey) {
            std::string why;
            caller = verify(token, why);
            if (!caller) {
                postgrestError(res, 401, "PGRST301", why == "expired" ? "JWT expired" : "JWSError JWSInvalidSignature");
                return;
            }
        }
        auto t = tables.find(table);
        if (t == tables.end()) {
            postgrestError(res, 404, "PGRST205",
                           "Could not find the table 'public." + table + "' in the schema cache");
            return;
        }
        auto body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !(body.is_object() || body.is_array())) {
            postgrestError(res, 400, "PGRST102", "Empty or invalid json");
            return;
        }
        // A single object is treated as a one-row array.
        std::vector<json> incoming = body.is_array() ? body.get<std::vector<json>>() : std::vector<json>{body};
        static const std::set<std::string> columns = {"user_id",         "note",      "audio_path", "transcript_path",
                                                      "audio_url",       "transcript_url", "build"};
        std::vector<json> accepted;
        // Every row is checked before any is stored, so one bad row rejects the whole request.
        for (const auto& row : incoming) {
            if (!row.is_object()) {
                postgrestError(res, 400, "PGRST102", "All object keys must match");
                return;
            }
            for (const auto& [column, value] : row.items()) {
                if (!columns.count(column)) {
                    postgrestError(res, 400, "PGRST204",
                                   "Could not find the '" + column + "' column of '" + table + "' in the schema cache");
                    return;
                }
                // Only string and null values are accepted for these columns.
                if (!value.is_null() && !value.is_string()) {
                    postgrestError(res, 400, "22P02", "invalid input syntax for type text");
                    return;
                }
            }
            auto userId = row.value("user_id", std::string{});
            if (userId.empty()) {
                postgrestError(res, 400, "23502",
                               "null value in column \"user_id\" of relation \"" + table +
                                   "\" violates not-null constraint");
                return;
            }
            if (!isUuid(userId)) {
                postgrestError(res, 400, "22P02", "invalid input syntax for type uuid: \"" + userId + "\"");
                return;
            }
            // The table's policy: a user inserts reports in their own name only.
            if (!caller || lower(userId) != caller->userId) {
                // user_id is compared lowercased with the token's user. Anonymous callers get 401,
                // and signed-in callers writing for someone else get 403.
                postgrestError(res, caller ? 403 : 401, "42501",
                               "new row violates row-level security policy for table \"" + table + "\"");
                return;
            }
            json stored = row;
            // Ids come from a single counter shared by all requests, with created_at in epoch
            // seconds.
            stored["id"] = nextRowId++;
            stored["created_at"] = now();
            accepted.push_back(std::move(stored));
        }
        for (auto& row : accepted) t->second.push_back(row);
        res.status = 201;
        // Rows are echoed only when Prefer asks for return=representation; otherwise the answer is
        // 201 with no body.
        if (req.get_header_value("Prefer").find("return=representation") != std::string::npos) {
            res.set_content(json(accepted).dump(), "application/json");
        }
    }

    // ---- server ---------------------------------------------------------------------

    void routes(httplib::Server& s) {
        // Each call is recorded before its answer is written, so a test that has the answer
        // also finds the call.
        auto guarded = [this](auto handler) {
            // Headers are recorded with lowercased names, and a repeated query key keeps its last
            // value. An unset status (-1) is recorded as 200.
            return [this, handler](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex);
                handler(req, res);
                Call c;
                c.method = req.method;
                c.path = req.path;
                for (const auto& [k, v] : req.params) c.query[k] = v;
                for (const auto& [k, v] : req.headers) c.headers[lower(k)] = v;
                c.body = req.body;
                c.status = res.status == -1 ? 200 : res.status;
                calls.push_back(std::move(c));
            };
        };
        s.Get("/auth/v1/authorize", guarded([this](const httplib::Request& req, httplib::Response& res) {
                  if (!scriptedFailure(Route::authorize, res)) authorize(req, res);
              }));
        s.Post("/auth/v1/token", guarded([this](const httplib::Request& req, httplib::Response& res) {
                   if (gatewayAdmits(req, res)) token(req, res);
               }));
        s.Post("/auth/v1/logout", guarded([this](const httplib::Request& req, httplib::Response& res) {
                   if (gatewayAdmits(req, res) && !scriptedFailure(Route::logout, res)) logout(req, res);
               }));
        // Routes are tried in the order registered, so this POST catches "/object/sign/..." before
        // the general object upload route below could take it as an upload.
        s.Post(R"(/storage/v1/object/sign/(.+))", guarded([this](const httplib::Request& req, httplib::Response& res) {
                   if (gatewayAdmits(req, res) && !scriptedFailure(Route::sign, res)) sign(req, res, req.matches[1]);
               }));
        s.Get(R"(/storage/v1/object/sign/(.+))", guarded([this](const httplib::Request& req, httplib::Response& res) {
                  if (!scriptedFailure(Route::signedDownload, res)) signedDownload(req, res, req.matches[1]);
              }));
        s.Post(R"(/storage/v1/object/(.+))", guarded([this](const httplib::Request& req, httplib::Response& res) {
                   if (gatewayAdmits(req, res) && !scriptedFailure(Route::upload, res)) upload(req, res, req.matches[1]);
               }));
        // Table names are limited to letters, digits and underscores.
        s.Post(R"(/rest/v1/([A-Za-z0-9_]+))", guarded([this](const httplib::Request& req, httplib::Response& res) {
                   if (gatewayAdmits(req, res) && !scriptedFailure(Route::insert, res)) insert(req, res, req.matches[1]);
               }));
    }
};

BackendStandin::BackendStandin(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

BackendStandin::BackendStandin() : BackendStandin(Options{}) {}

BackendStandin::~BackendStandin() {
    stop();
}

// Any running server is stopped first, so start() also restarts. Port 0 takes a free port, which
// port() then reports. Stored users, objects, rows and calls carry over.
bool BackendStandin::start(int port) {
    stop();
    auto server = std::make_unique<httplib::Server>();
    // One request per connection: stop() then never waits out a client's idle keep-alive.
    server->set_keep_alive_max_count(1);
    state_->routes(*server);
    int bound = port;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
        if (bound < 0) return false;
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        return false;
    }
    state_->port = bound;
    state_->server = std::move(server);
    // The socket listens from bind on, so requests made right away queue until accepted.
    state_->thread = std::thread([s = state_->server.get()] { s->listen_after_bind(); });
    return true;
}

// Stops listening and joins the thread; it does nothing more when no server runs, and it keeps all
// stored state.
void BackendStandin::stop() {
    if (state_->server) state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
    state_->server.reset();
}

int BackendStandin::port() const {
    return state_->port;
}

std::string BackendStandin::url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

const std::string& BackendStandin::publishableKey() const {
    return state_->options.publishableKey;
}

// Stored lowercased so it matches the lowercased user_id that insert() compares.
void BackendStandin::setSigningInUser(User user) {
    std::lock_guard lock(state_->mutex);
    user.id = lower(user.id);
    state_->signingIn = std::move(user);
}

BackendStandin::User BackendStandin::signingInUser() const {
    std::lock_guard lock(state_->mutex);
    return state_->signingIn;
}

// Queued behind earlier failures for the same route; `after` works as in scriptedFailure().
void BackendStandin::failNext(Route route, int status, std::string body, int after) {
    std::lock_guard lock(state_->mutex);
    state_->failures[route].push_back(State::Failure{status, std::move(body), after});
}

// Each triple is used once, by the next authorize() that passes its provider and PKCE checks.
void BackendStandin::failNextAuthorize(std::string error, std::string errorCode, std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->authorizeFailures.push_back({std::move(error), std::move(errorCode), std::move(description)});
}

// Matches sessions against the lowercased id and ends each one with its refresh tokens.
void BackendStandin::endSessions(const std::string& userId) {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> ending;
    for (const auto& [id, user] : state_->sessions)
        if (user == lower(userId)) ending.push_back(id);
    for (const auto& id : ending) state_->endSession(id);
}

std::vector<BackendStandin::Call> BackendStandin::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Filters a snapshot of the calls; for example, ("POST", "/auth/v1/") gives the token and logout
// calls.
std::vector<BackendStandin::Call> BackendStandin::calls(const std::string& method, const std::string& pathPrefix) const {
    std::vector<Call> out;
    for (auto& c : calls())
        if (c.method == method && c.path.rfind(pathPrefix, 0) == 0) out.push_back(std::move(c));
    return out;
}

std::vector<BackendStandin::StoredObject> BackendStandin::objects() const {
    std::lock_guard lock(state_->mutex);
    std::vector<StoredObject> out;
    for (const auto& [key, o] : state_->objects) out.push_back(o);
    return out;
}

std::optional<BackendStandin::StoredObject> BackendStandin::object(const std::string& bucket,
                                                                   const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(bucket + "/" + name);
    if (it == state_->objects.end()) return std::nullopt;
    return it->second;
}

// An unknown table gives an empty list.
std::vector<nlohmann::json> BackendStandin::rows(const std::string& table) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->tables.find(table);
    if (it == state_->tables.end()) return {};
    return it->second;
}

int BackendStandin::liveSessions(const std::string& userId) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const auto& [id, user] : state_->sessions)
        if (user == lower(userId)) ++n;
    return n;
}

// Lists unrevoked tokens of the user's live sessions. A rotated-away token is left out even while
// it is still inside its reuse interval.
std::vector<std::string> BackendStandin::usableRefreshTokens(const std::string& userId) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [token, r] : state_->refreshTokens) {
        auto s = state_->sessions.find(r.sessionId);
        if (!r.revoked && s != state_->sessions.end() && s->second == lower(userId)) out.push_back(token);
    }
    return out;
}

}  // namespace quelm
