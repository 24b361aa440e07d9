#pragma once

#include "account/AccountError.h"
#include "account/AuthEvent.h"
#include "account/AuthSession.h"
#include "account/BackendClient.h"
#include "account/BackendConfig.h"
#include "account/ReportUpload.h"
#include "account/TokenBox.h"

#include <QObject>
#include <QVariant>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quelm {

class SerialQueue;

// The program's link to its backend project: follows the authentication state, publishes
// whether a user is signed in, keeps the user's id and the access token (in the TokenBox
// the engine reads), and offers sign-in with Apple in the browser, token refresh,
// sign-out and problem reports. Main thread only.
//
// `signedIn` is three-valued. As a Qt property it is a QVariant: invalid (undefined in
// QML) until the first authentication event is handled, then a bool; `signedInKnown`
// says which. C++ callers use signedInState().
class Account : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool signedInKnown READ signedInKnown NOTIFY signedInChanged)

public:
    // Opens a URL in the user's browser; false when none could be started.
    using UrlOpener = std::function<bool(const std::string& url)>;
    using Done = std::function<void(std::optional<AccountError>)>;

    static constexpr const char* redirectUrl = "quelm://auth-callback";
    static constexpr const char* callbackScheme = "quelm";
    static constexpr const char* callbackHost = "auth-callback";
    // Random bytes in an attempt's state (43 URL-safe characters).
    static constexpr std::size_t stateBytes = 32;
    static constexpr const char* provider = "apple";
    // A sign-in whose browser never comes back fails after this long.
    static constexpr double signInLimitSeconds = 600;

    struct Services {
        Scheduler* scheduler = nullptr;
        HttpClient* http = nullptr;
        TokenBox* tokens = nullptr;
        UrlOpener openUrl;
        std::shared_ptr<SecretStore> store;
        BackendClient::WallClock clock;
        // Runs session-store work in order off the main thread; empty: a thread of its own.
        BackendClient::TaskRunner storeRunner;
        // Compresses a recording; empty: ReportAudio on a worker thread, into the
        // report's private scratch folder.
        std::function<void(const std::filesystem::path& recording,
                           std::function<void(Result<std::filesystem::path>)> done)>
            exporter;
        // Where each report makes its private scratch folder (ReportScratch); stale ones
        // there are removed at construction. Empty: ReportScratch::defaultRoot().
        std::filesystem::path tempDir;
        std::optional<std::string> build;
    };

    Account(BackendConfig config, Services services, QObject* parent = nullptr);
    ~Account() override;

    // The account as the program runs it: the compiled-in backend with the overrides of
    // QUELM_BACKEND_URL / QUELM_BACKEND_KEY or the settings "quelm.supabaseUrl" /
    // "quelm.supabaseKey", the keyring (or 0600 file) store, the system clock and the
    // shared TokenBox.
    static std::unique_ptr<Account> create(Scheduler& scheduler, HttpClient& http, UrlOpener openUrl,
                                           QObject* parent = nullptr);
    static BackendConfig configuredBackend();

    QVariant signedIn() const;
    bool signedInKnown() const { return signedIn_.has_value(); }
    std::optional<bool> signedInState() const { return signedIn_; }
    const std::optional<std::string>& userId() const { return userId_; }
    TokenBox& tokenBox() { return tokens_; }
    BackendClient& backend() { return *client_; }

    // Opens Apple's sign-in in the browser and completes when the program receives the
    // quelm: URL it comes back to. A new call cancels an attempt still waiting. Each
    // attempt has its own random `state`, sent in the redirect URL, which the service
    // hands back on the callback.
    void signInWithAppleWeb(Done done);
    // Hands a quelm: URL that reached the program to the waiting sign-in. Only
    // quelm://auth-callback with the waiting attempt's state completes (or fails) it;
    // anything else is ignored and the attempt keeps waiting. False when ignored.
    bool handleCallbackUrl(const std::string& url);
    // Refreshes the cached token when the session has expired; never fails to the caller.
    void refreshToken(std::function<void()> done = {});
    // Signs out everywhere; never fails to the caller.
    void signOut(std::function<void()> done = {});
    void sendReport(std::string note, std::optional<std::filesystem::path> audio,
                    std::optional<std::filesystem::path> transcript, Done done);

    // One (event, session) pair of the authentication-state stream.
    void handleAuthEvent(AuthEvent event, const std::optional<AuthSession>& session);

signals:
    void signedInChanged();
    void userIdChanged();

private:
    struct PendingSignIn;
    void setState(std::optional<std::string> token, std::optional<std::string> userId, bool signedIn);

    Scheduler& scheduler_;
    TokenBox& tokens_;
    UrlOpener openUrl_;
    std::unique_ptr<SerialQueue> exportQueue_;
    std::unique_ptr<BackendClient> client_;
    std::unique_ptr<ReportUpload> reports_;
    std::optional<bool> signedIn_;
    std::optional<std::string> userId_;
    std::shared_ptr<PendingSignIn> pending_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace quelm
