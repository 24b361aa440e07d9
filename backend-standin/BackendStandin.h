#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelm {

// A stand-in for the backend project, served over HTTP on 127.0.0.1: the auth service
// (authorize with PKCE, code exchange, refresh with rotation, logout), storage (upload,
// signed links and their download) and the database (insert into "reports"), with the
// real paths, headers, status codes and error bodies, quirks included. It keeps its state
// in memory, checks what arrives rather than trusting it, and lets a test look inside.
//
// The browser part of a sign-in is collapsed: /auth/v1/authorize answers with the
// redirect to `redirect_to?code=…` that the real service sends after the provider.
class BackendStandin {
public:
    struct Options {
        std::string publishableKey = "sb_publishable_standin_0000000000000000000000";
        std::int64_t accessTokenLifetime = 3600;
        // An auth code must be exchanged within this many seconds.
        std::int64_t flowStateLifetime = 300;
        // A just-rotated refresh token still works this long (the service's reuse interval).
        std::int64_t refreshReuseInterval = 10;
        // Patterns as the service's "Redirect URLs" setting takes them ('*', '**', '?').
        // The program's redirect carries its sign-in attempt's state.
        std::vector<std::string> redirectAllowList = {"quelm://auth-callback", "quelm://auth-callback?state=*"};
        // Where a redirect not on the allow list goes instead, as the real service does.
        std::string siteUrl = "http://localhost:3000";
        // Unix seconds; the system clock when empty.
        std::function<std::int64_t()> clock;
    };

    struct User {
        std::string id;  // lower-case UUID
        std::string email;
    };

    struct StoredObject {
        std::string bucket;
        std::string name;
        std::string owner;
        std::string contentType;
        std::string cacheControl;
        std::string bytes;
    };

    // One request as it arrived, for tests to check the wire format.
    struct Call {
        std::string method;
        std::string path;
        std::map<std::string, std::string> query;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
        int status = 0;
    };

    enum class Route { authorize, pkceExchange, refresh, logout, upload, sign, signedDownload, insert };

    explicit BackendStandin(Options options);
    BackendStandin();
    ~BackendStandin();
    BackendStandin(const BackendStandin&) = delete;
    BackendStandin& operator=(const BackendStandin&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port); false when it can't.
    bool start(int port = 0);
    // Stops listening; the state stays, and start() serves it again.
    void stop();
    int port() const;
    std::string url() const;
    const std::string& publishableKey() const;

    // The user the "browser" signs in as from now on.
    void setSigningInUser(User user);
    User signingInUser() const;
    // The next request of `route` (after letting `after` more through) is answered with
    // this status and body, as the service would answer a failure; requests keep failing
    // while scripted failures remain.
    void failNext(Route route, int status, std::string body, int after = 0);
    // The next authorize redirect carries an error instead of a code.
    void failNextAuthorize(std::string error, std::string errorCode, std::string description);
    // Ends every session of the user here (a sign-out elsewhere, an administrator).
    void endSessions(const std::string& userId);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& method, const std::string& pathPrefix) const;
    std::vector<StoredObject> objects() const;
    std::optional<StoredObject> object(const std::string& bucket, const std::string& name) const;
    std::vector<nlohmann::json> rows(const std::string& table) const;
    // Sessions of the user the service still knows.
    int liveSessions(const std::string& userId) const;
    // Refresh tokens of the user that the service would still accept.
    std::vector<std::string> usableRefreshTokens(const std::string& userId) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quelm
