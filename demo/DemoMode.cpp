#include "demo/DemoMode.h"

#include "account/SecretStore.h"
#include "backend-standin/BackendStandin.h"
#include "demo/DemoAudioSource.h"
#include "demo/DemoRecording.h"
#include "sim/SimHttpClient.h"
#include "sim/SimService.h"

#include <QDir>

#include <chrono>
#include <mutex>

namespace quelm {

namespace {

// The demo's sign-in lasts as long as the demo.
class MemoryStore final : public SecretStore {
public:
    // Every call takes the mutex, so calls from different threads don't race on text_. Nothing is
    // written to disk, so the sign-in ends with the process.
    std::optional<std::string> load() override {
        std::lock_guard g(mutex_);
        return text_;
    }
    bool save(const std::string& text) override {
        std::lock_guard g(mutex_);
        text_ = text;
        return true;
    }
    void remove() override {
        std::lock_guard g(mutex_);
        text_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<std::string> text_;
};

}  // namespace

DemoMode::DemoMode(Scheduler& scheduler, HttpClient* loopback, long long runningBuild)
    : scheduler_(scheduler), standin_(std::make_unique<BackendStandin>()) {
    sim::SimOptions options;
    // The real service judges overlapping windows against what is shown; so does this one.
    options.judged = true;
    auto service = std::make_shared<sim::SimService>(
        DemoRecording::serviceTimeline(), std::make_shared<const sim::SourceRecording>(DemoRecording::serviceRecording()),
        options);
    // Each simulated answer is delayed by serviceLatencySeconds (0.8 s). network_ keeps a raw
    // pointer to service_, so service_ must outlive it.
    service_ = std::make_unique<sim::SimHttpClient>(scheduler, std::move(service), serviceLatencySeconds);
    network_ = std::make_unique<DemoNetwork>(scheduler, service_.get(), loopback, runningBuild);
}

DemoMode::~DemoMode() {
    account_.reset();
    browser_.reset();
    network_.reset();
    service_.reset();
    standin_->stop();
}

bool DemoMode::start(QString* error) {
    // QTemporaryDir makes its folder when constructed; if it is invalid, nothing else is started.
    if (!dir_.isValid()) {
        if (error) *error = QStringLiteral("can't make a temporary folder for the demo");
        return false;
    }
    if (!standin_->start()) {
        if (error) *error = QStringLiteral("can't start the backend stand-in on 127.0.0.1");
        return false;
    }
    // The browser is built before account_, so the callback checks account_ for null.
    browser_ = std::make_unique<DemoBrowser>(scheduler_, [this](std::string url) {
        if (account_) account_->handleCallbackUrl(url);
    });
    tokens_ = std::make_unique<TokenBox>();
    Account::Services s;
    s.scheduler = &scheduler_;
    s.http = network_.get();
    s.tokens = tokens_.get();
    // Sign-in URLs go to DemoBrowser, which returns false for anything but http on the loopback
    // address.
    s.openUrl = [this](const std::string& url) { return browser_->open(url); };
    s.store = std::make_shared<MemoryStore>();
    // The clock gives whole seconds since the system clock's epoch.
    s.clock = [] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    s.tempDir = QDir(dir_.path()).filePath(QStringLiteral("tmp")).toStdString();
    QDir(dir_.path()).mkpath(QStringLiteral("tmp"));
    account_ = std::make_unique<Account>(BackendConfig{standin_->url(), standin_->publishableKey()}, std::move(s));
    return true;
}

AppServices DemoMode::services(double speed) {
    // Each call makes a QSettings object on the same file in the temporary folder, shared by the
    // app and the model. The user's own settings are never touched.
    auto settings =
        std::make_shared<QSettings>(QDir(dir_.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppServices services;
    services.scheduler = &scheduler_;
    services.account = account_.get();
    services.settings = settings;
    services.model.scheduler = &scheduler_;
    services.model.http = network_.get();
    // Both taps share one counter. While the computer side is playing, the microphone side renders
    // the user's replies instead of the conversation.
    auto computerPlaying = std::make_shared<std::atomic<int>>(0);
    services.model.systemTap =
        std::make_unique<DemoAudioSource>(48000, speed, DemoAudioSource::Side::computer, computerPlaying);
    services.model.micTap =
        std::make_unique<DemoAudioSource>(44100, speed, DemoAudioSource::Side::microphone, computerPlaying);
    services.model.settings = settings;
    services.model.sessionsDir = QDir(dir_.path()).filePath(QStringLiteral("Quelm"));
    return services;
}

}  // namespace quelm
