/*
 * Runs the program's account on the main thread by wiring a BackendClient, a ReportUpload and,
 * when no exporter is supplied, a SerialQueue export thread. The constructor builds the client,
 * picks the recording exporter, removes stale scratch folders, subscribes to the client's
 * authentication-state stream and only then starts the client. Each event goes through
 * handleAuthEvent to setState, which updates the TokenBox, the user id and signedIn in that order.
 * A browser sign-in keeps at most one PendingSignIn in pending_, which handleCallbackUrl, its time
 * limit or a newer attempt ends. Callbacks hold a weak_ptr to life_ and return without effect once
 * the Account is gone.
 */
#include "account/Account.h"

#include "account/AccountLog.h"
#include "account/FileSecretStore.h"
#include "account/KeyringOrFileSecretStore.h"
#include "account/Pkce.h"
#include "account/ReportAudio.h"
#include "account/ReportScratch.h"
#include "account/SerialQueue.h"
#include "account/UrlCoding.h"
#include "account/UuidText.h"

#include <openssl/crypto.h>

#include <QSettings>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quelm {

// One browser sign-in waiting for its callback: the state it expects, the client's continuation
// that takes the callback URL or an error, and the timer that fails it. pending_ holds it shared,
// while the timer holds only a weak pointer, so a replaced or finished attempt is not kept alive
// by its timer.
struct Account::PendingSignIn {
    std::string state;
    BackendClient::LaunchDone done;
    TimerHandle limit;
};

namespace {

// Handed to a waiting attempt when a newer signInWithAppleWeb call replaces it.
AccountError cancelled() {
    return AccountError::make(AccountError::Kind::cancelled, "The sign-in was cancelled.");
}

// quelm://auth-callback (host compared without regard to case) carrying `state`. Any
// other quelm: URL may come from any web page or program, so it is not the sign-in's.
bool isCallbackFor(std::string_view url, const std::string& state) {
    const auto scheme = urlScheme(url);
    if (scheme != Account::callbackScheme) return false;
    auto rest = url.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    const std::string_view host = Account::callbackHost;
    if (rest.size() < host.size() || lowerAscii(std::string(rest.substr(0, host.size()))) != host) return false;
    rest.remove_prefix(host.size());
    if (!rest.empty() && rest.front() != '?' && rest.front() != '#' && rest.front() != '/') return false;
    auto params = urlParameters(url);
    auto it = params.find("state");
    // The length is checked first and CRYPTO_memcmp then compares in constant time, so how long
    // the comparison takes does not depend on how much of the state matches.
    return it != params.end() && it->second.size() == state.size() &&
           CRYPTO_memcmp(it->second.data(), state.data(), state.size()) == 0;
}

// A failure as the log shows it: its status and the service's code; the message, which
// may quote what the service was sent, stays out.
std::string outcome(const AccountError& error) {
    // For example status 400 with code "invalid_grant" gives "status 400, invalid_grant"; without
    // a code only "status 400".
    std::string text = "status " + std::to_string(error.status);
    if (!error.code.empty()) text += ", " + error.code;
    return text;
}

// Only for the debug log; "unknown" covers a value outside the listed enumerators.
const char* eventName(AuthEvent event) {
    switch (event) {
    case AuthEvent::initialSession: return "initial session";
    case AuthEvent::passwordRecovery: return "password recovery";
    case AuthEvent::signedIn: return "signed in";
    case AuthEvent::signedOut: return "signed out";
    case AuthEvent::tokenRefreshed: return "token refreshed";
    case AuthEvent::userUpdated: return "user updated";
    case AuthEvent::userDeleted: return "user deleted";
    case AuthEvent::mfaChallengeVerified: return "second factor verified";
    }
    return "unknown";
}

// An unset or empty variable counts as absent, so BackendConfig::resolve falls back to the next
// source.
std::optional<std::string> environment(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// A missing, empty or whitespace-only setting counts as absent; otherwise the trimmed text is
// returned.
std::optional<std::string> setting(const QSettings& settings, const char* key) {
    auto v = settings.value(QString::fromLatin1(key));
    if (!v.isValid()) return std::nullopt;
    auto s = v.toString().trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s.toStdString();
}

}  // namespace

// Order matters: reports_ needs *client_, the listener is registered before start() so the
// initialSession event finds it, and start() comes last.
Account::Account(BackendConfig config, Services services, QObject* parent)
    : QObject(parent), scheduler_(*services.scheduler), tokens_(*services.tokens), openUrl_(std::move(services.openUrl)) {
    // The compiled-in URL comes from the build; one that is not a URL is a build mistake.
    if (!BackendConfig::isAcceptableProjectUrl(config.projectUrl)) {
        qCCritical(lcAccount, "the backend project URL of this build is not a valid https URL");
        // abort() ends the process at once; no Account is ever built around an unusable project
        // URL.
        std::abort();
    }
    client_ = std::make_unique<BackendClient>(std::move(config), scheduler_, *services.http, std::move(services.store),
                                              std::move(services.clock), std::move(services.storeRunner));

    ReportUpload::Exporter exporter;
    auto scratchRoot = std::move(services.tempDir);
    if (services.exporter) {
        // A supplied exporter takes no folder, so this adapter drops the scratch folder argument
        // and forwards only the recording and the completion.
        exporter = [custom = std::move(services.exporter)](const std::filesystem::path& recording,
                                                           const std::filesystem::path&,
                                                           std::function<void(Result<std::filesystem::path>)> done) {
            custom(recording, std::move(done));
        };
    } else {
        if (scratchRoot.empty()) scratchRoot = ReportScratch::defaultRoot();
        // The export thread exists only for the built-in exporter; the destructor resets it first.
        exportQueue_ = std::make_unique<SerialQueue>("quelm.export");
        std::weak_ptr<int> alive = life_;
        exporter = [this, alive](const std::filesystem::path& recording, const std::filesystem::path& folder,
                                 std::function<void(Result<std::filesystem::path>)> done) {
            // The compression runs on the queue's thread; only the finished result crosses back
            // through scheduler_, so done always runs on the main thread.
            exportQueue_->post([this, alive, recording, folder, done = std::move(done)] {
                // Without a private folder (no home, no runtime folder) nothing is written anywhere.
                auto result = folder.empty() ? ReportAudio::ExportError{ReportAudio::prepareFailedMessage}
                                             : ReportAudio::exportM4a(recording, folder);
                // Posted back so the report goes on on the main thread, as it started.
                scheduler_.post([alive, result = std::move(result), done] {
                    // If the Account has been destroyed meanwhile, done is never called.
                    if (alive.expired()) return;
                    if (auto* file = std::get_if<std::filesystem::path>(&result)) {
                        done(*file);
                    } else {
                        done(AccountError::make(AccountError::Kind::exportFailed,
                                                std::get<ReportAudio::ExportError>(result).message));
                    }
                });
            });
        };
    }
    // Copies a run before this one could not remove (it crashed, or was killed mid-upload).
    ReportScratch::removeStale(scratchRoot);
    reports_ = std::make_unique<ReportUpload>(*client_, scheduler_, std::move(exporter), std::move(services.build),
                                              std::move(scratchRoot));

    std::weak_ptr<int> alive = life_;
    // The client delivers events through the scheduler; the alive check keeps a late event from
    // reaching a destroyed Account.
    client_->onAuthStateChange([this, alive](AuthEvent event, const std::optional<AuthSession>& session) {
        if (!alive.expired()) handleAuthEvent(event, session);
    });
    client_->start();
}

Account::~Account() {
    // The export thread posts back to the main thread; stop it before the state it posts to goes.
    exportQueue_.reset();
}

// Reads the environment and QSettings afresh on each call; which source wins is decided by
// BackendConfig::resolve.
BackendConfig Account::configuredBackend() {
    QSettings settings;
    return BackendConfig::resolve(BackendConfig::compiledIn(), environment("QUELM_BACKEND_URL"),
                                  environment("QUELM_BACKEND_KEY"), setting(settings, "quelm.supabaseUrl"),
                                  setting(settings, "quelm.supabaseKey"));
}

std::unique_ptr<Account> Account::create(Scheduler& scheduler, HttpClient& http, UrlOpener openUrl, QObject* parent) {
    auto config = configuredBackend();
    Services s;
    s.scheduler = &scheduler;
    s.http = &http;
    s.tokens = &TokenBox::shared();
    s.openUrl = std::move(openUrl);
    s.store = std::make_shared<KeyringOrFileSecretStore>(config.projectUrl, FileSecretStore::defaultFile());
    // Whole Unix seconds, truncated toward zero, which is the unit AuthSession expiries use.
    s.clock = [] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    s.tempDir = ReportScratch::defaultRoot();
    s.build = std::string(QUELM_BUILD_NUMBER);
    return std::make_unique<Account>(std::move(config), std::move(s), parent);
}

// Invalid until the first authentication event sets signedIn_, then a bool.
QVariant Account::signedIn() const {
    if (!signedIn_) return QVariant();
    return QVariant(*signedIn_);
}

// The token is always stored, while userIdChanged and signedInChanged are emitted only when their
// value actually changes, so a token refresh for the same user emits nothing.
void Account::setState(std::optional<std::string> token, std::optional<std::string> userId, bool signedIn) {
    // Token first and signedIn last, so a view that reacts to signedIn finds the rest in place.
    tokens_.set(std::move(token));
    if (userId_ != userId) {
        userId_ = std::move(userId);
        emit userIdChanged();
    }
    if (signedIn_ != signedIn) {
        signedIn_ = signedIn;
        emit signedInChanged();
    }
}

void Account::handleAuthEvent(AuthEvent event, const std::optional<AuthSession>& session) {
    qCDebug(lcAccount, "authentication event %s, %s", eventName(event),
            session ? "with a session" : "without a session");
    // initialSession without a session makes the state known as signed out, so signedInKnown
    // becomes true even with no stored session. passwordRecovery, userUpdated and
    // mfaChallengeVerified leave the state as it is.
    switch (event) {
    case AuthEvent::initialSession:
    case AuthEvent::signedIn:
    case AuthEvent::tokenRefreshed:
        if (session) {
            setState(session->accessToken, session->user.id, true);
        } else {
            setState(std::nullopt, std::nullopt, false);
        }
        break;
    case AuthEvent::signedOut:
    case AuthEvent::userDeleted:
        setState(std::nullopt, std::nullopt, false);
        break;
    case AuthEvent::passwordRecovery:
    case AuthEvent::userUpdated:
    case AuthEvent::mfaChallengeVerified:
        break;
    }
}

// The flow: signInWithOAuth calls launch with the authorize URL and a continuation. launch records
// the attempt and opens the browser. handleCallbackUrl, the timer or a later attempt completes
// that continuation, and the client then exchanges the code and reports to the last lambda.
void Account::signInWithAppleWeb(Done done) {
    std::weak_ptr<int> alive = life_;
    // The service appends its code to the redirect URL and keeps what is there, so the
    // state comes back with it.
    auto state = randomUrlSafeText(stateBytes);
    const auto redirect = std::string(redirectUrl) + "?state=" + state;
    auto launch = [this, alive, state](const std::string& url, BackendClient::LaunchDone launchDone) {
        if (alive.expired()) return;
        qCDebug(lcAccount, "sign-in: opening the browser");
        // The old timer is invalidated before the old attempt is failed, so it cannot fire a
        // second completion later.
        if (auto previous = std::move(pending_)) {
            previous->limit.invalidate();
            previous->done(cancelled());
        }
        auto attempt = std::make_shared<PendingSignIn>();
        attempt->state = state;
        attempt->done = std::move(launchDone);
        pending_ = attempt;
        std::weak_ptr<PendingSignIn> weakAttempt = attempt;
        // The pending_ != a check makes a timer of an attempt that was already completed or
        // replaced do nothing.
        attempt->limit = scheduler_.after(signInLimitSeconds, [this, alive, weakAttempt] {
            auto a = weakAttempt.lock();
            if (alive.expired() || !a || pending_ != a) return;
            pending_.reset();
            a->done(AccountError::make(AccountError::Kind::timedOut,
                                       "The browser didn't come back to Quelm in time. Please try again."));
        });
        // An empty opener counts as a browser that did not open. pending_ is cleared before done
        // so that done may start a new attempt.
        if (!openUrl_ || !openUrl_(url)) {
            pending_.reset();
            attempt->limit.invalidate();
            qCDebug(lcAccount, "sign-in: the browser did not open");
            attempt->done(AccountError::make(AccountError::Kind::browser, "Couldn't open the web browser."));
        }
    };
    // The session reaches setState through the signedIn event, so this completion only reports
    // success or the error.
    client_->signInWithOAuth(provider, redirect, std::move(launch), [done = std::move(done)](Result<AuthSession> r) {
        if (!done) return;
        // The new session itself arrives through the authentication-state stream.
        if (r)
            qCDebug(lcAccount, "sign-in: completed");
        else
            qCDebug(lcAccount, "sign-in: failed (%s)", outcome(r.error()).c_str());
        if (!done) return;
        if (r) {
            done(std::nullopt);
        } else {
            done(r.error());
        }
    });
}

bool Account::handleCallbackUrl(const std::string& url) {
    // A callback while nothing is pending, or one carrying another attempt's state, leaves the
    // waiting attempt untouched.
    if (!pending_ || !isCallbackFor(url, pending_->state)) {
        qCDebug(lcAccount, "sign-in: a callback that belongs to no pending sign-in was ignored");
        return false;
    }
    qCDebug(lcAccount, "sign-in: the browser came back");
    // pending_ is emptied before done runs, so a repeated delivery of the same URL is ignored and
    // done may start a new sign-in.
    auto attempt = std::move(pending_);
    attempt->limit.invalidate();
    attempt->done(url);
    return true;
}

// session() answers from the current session while it is live and refreshes only an expired one. A
// failure is logged and swallowed, and the cached token is then left as it was.
void Account::refreshToken(std::function<void()> done) {
    std::weak_ptr<int> alive = life_;
    client_->session([this, alive, done = std::move(done)](Result<AuthSession> s) {
        if (alive.expired()) return;
        if (s)
            qCDebug(lcAccount, "token refresh: done");
        else
            qCDebug(lcAccount, "token refresh: failed (%s)", outcome(s.error()).c_str());
        if (s) tokens_.set(s.value().accessToken);
        if (done) done();
    });
}

// The error is dropped; the local sign-out itself arrives as a signedOut event from the client.
void Account::signOut(std::function<void()> done) {
    client_->signOut(BackendClient::SignOutScope::global, [done = std::move(done)](std::optional<AccountError>) {
        if (done) done();
    });
}

// The report is tagged with the current user id, which is empty while no one is signed in.
void Account::sendReport(std::string note, std::optional<std::filesystem::path> audio,
                         std::optional<std::filesystem::path> transcript, Done done) {
    reports_->send(userId_, std::move(note), std::move(audio), std::move(transcript), std::move(done));
}

}  // namespace quelm
