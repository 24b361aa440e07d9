#pragma once

#include "account/AccountError.h"
#include "account/AuthEvent.h"
#include "account/AuthSession.h"
#include "account/BackendConfig.h"
#include "account/Result.h"
#include "account/SecretStore.h"
#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

class SerialQueue;

// Our own small client of the backend's public REST API: the auth service (session,
// PKCE sign-in, refresh, sign-out), storage (upload, signed links) and the database
// (insert). Lives on the main thread; every completion and every auth event arrives
// there, in order. Keeps the session across launches in a SecretStore and refreshes
// it shortly before it expires while the program runs.
//
// Auth events follow the backend's desktop client: start() delivers the initial session
// (the stored one, even when expired), then an expired session is refreshed: token
// refreshed, or signed out when the service says the refresh token or session is gone.
// A network failure keeps the session.
class BackendClient {
public:
    // Unix seconds; injected so tests control expiry.
    using WallClock = std::function<std::int64_t()>;
    // Runs session-store work away from the main thread, in order.
    using TaskRunner = std::function<void(std::function<void()>)>;
    using AuthListener = std::function<void(AuthEvent, const std::optional<AuthSession>&)>;
    using LaunchDone = std::function<void(Result<std::string>)>;
    // Opens the authorization URL and calls `done` with the URL the browser came back
    // to (or the failure), exactly once.
    using LaunchFlow = std::function<void(const std::string& authorizeUrl, LaunchDone done)>;
    using Done = std::function<void(std::optional<AccountError>)>;
    template <class T>
    using Then = std::function<void(Result<T>)>;

    enum class SignOutScope { global, local, others };

    struct FileOptions {
        std::string cacheControl = "3600";  // seconds; sent as "max-age=3600"
        std::string contentType = "text/plain;charset=UTF-8";
        bool upsert = false;
    };
    struct Upload {
        std::string id;
        std::string key;   // bucket/path as the service names it
        std::string path;  // the path inside the bucket
    };

    // The session is refreshed when fewer than this many ticks are left before expiry.
    static constexpr double autoRefreshTickSeconds = 30;
    static constexpr int autoRefreshTickThreshold = 3;

    BackendClient(BackendConfig config, Scheduler& scheduler, HttpClient& http, std::shared_ptr<SecretStore> store,
                  WallClock clock, TaskRunner storeRunner = {});
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    const BackendConfig& config() const { return config_; }

    // The one listener of the authentication-state stream; set before start().
    void onAuthStateChange(AuthListener listener);
    // Reads the stored session and begins the stream with the initial-session event.
    void start();

    // The session as it is now, possibly expired; nothing when signed out.
    const std::optional<AuthSession>& currentSession() const { return current_; }
    // The session, refreshed first when it has expired; fails without one.
    void session(Then<AuthSession> then);

    std::string authorizeUrl(std::string_view provider, std::string_view redirectTo, std::string_view challenge) const;
    // OAuth sign-in with PKCE (S256): builds the authorize URL, lets `launch` take the
    // user there, and exchanges the code of the URL that comes back for a session.
    void signInWithOAuth(const std::string& provider, const std::string& redirectTo, LaunchFlow launch,
                         Then<AuthSession> then);
    // Ends the session here at once (signed out), then asks the service to end it with
    // `scope`; "unauthorized", "forbidden" and "not found" answers count as done.
    void signOut(SignOutScope scope, Done done);

    // Storage: upload without overwriting (unless upsert), and signed links.
    void upload(const std::string& bucket, const std::string& path, std::string bytes, const FileOptions& options,
                Then<Upload> then);
    void uploadFile(const std::string& bucket, const std::string& path, const std::filesystem::path& file,
                    const FileOptions& options, Then<Upload> then);
    // An absolute signed URL for the object, valid for expiresIn seconds.
    void createSignedUrl(const std::string& bucket, const std::string& path, std::int64_t expiresIn,
                         Then<std::string> then);
    // Database: inserts one row and asks for nothing back.
    void insert(const std::string& table, const nlohmann::ordered_json& row, Done done);

    // The error an answer carries, with the readable description from its body.
    static AccountError errorFrom(const HttpResponse& response);

private:
    HttpRequest apiRequest(std::string method, std::string url) const;
    HttpRequest authRequest(std::string method, const std::string& pathAndQuery) const;
    void send(HttpRequest request, std::function<void(HttpResponse)> then);
    void runStore(std::function<void()> task);
    void persist();
    void emitEvent(AuthEvent event, const std::optional<AuthSession>& session);
    void loaded(const std::optional<std::string>& text);
    void tick();
    void refresh(const std::string& refreshToken, Then<AuthSession> then);
    void finishRefresh(const std::string& refreshToken, const HttpResponse& response);
    void removeSession();
    void completeSignIn(const std::string& callbackUrl, const std::string& verifier, Then<AuthSession> then);
    void logout(SignOutScope scope, const std::string& accessToken, Done done);
    void withAccessToken(std::function<void(Result<std::string>)> then);
    std::int64_t now() const { return clock_(); }

    BackendConfig config_;
    Scheduler& scheduler_;
    HttpClient& http_;
    std::shared_ptr<SecretStore> store_;
    WallClock clock_;
    TaskRunner storeRunner_;
    std::unique_ptr<SerialQueue> ownQueue_;

    AuthListener listener_;
    std::optional<AuthSession> current_;
    bool started_ = false;
    std::map<std::string, std::vector<Then<AuthSession>>> refreshing_;
    std::set<std::uint64_t> inFlight_;
    TimerHandle ticker_;
    // Closures check this weakly: work that completes after the client is gone does nothing.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace quelm
