// Before any Qt header: the backend client has a member named emit, Qt's keyword macro.
#include "account/Account.h"

#include "tests/sessions/SheetHarness.h"

#include "account/TokenBox.h"
#include "app/QtScheduler.h"
#include "backend-standin/BackendStandin.h"
#include "engine/CurlHttpClient.h"
#include "engine/ManualScheduler.h"
#include "sessions/SessionTimes.h"
#include "tests/fakes/MemorySecretStore.h"
#include "tests/fakes/RecordingDesktopActions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <httplib.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace quelm {

namespace {

// Writes half a second of mono 16-bit PCM in a CAF container: 8000 frames at 16000 Hz of a 440 Hz
// sine at amplitude 8000, so the session has an audio file readers can decode. It returns false
// when the file cannot be opened or closing reports an error; the frame count written is not
// checked.
bool writeRecording(const QString& path) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<short> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    return sf_close(file) == 0;
}

}  // namespace

SheetHarness::SheetHarness()
    : desktop_(std::make_shared<RecordingDesktopActions>()), clock_(std::make_unique<ManualScheduler>()),
      standin_(std::make_unique<BackendStandin>()), mainLoop_(std::make_unique<QtScheduler>()),
      tokens_(std::make_unique<TokenBox>()) {
    // Must run before url() and publishableKey() are read for the backend config below.
    standin_->start();
    http_ = std::make_unique<CurlHttpClient>(*mainLoop_);

    Account::Services account;
    account.scheduler = mainLoop_.get();
    account.http = http_.get();
    account.tokens = tokens_.get();
    // Queued, so followSignIn runs from the event loop after signInWithAppleWeb has returned
    // rather than inside it; returning true tells the account the link was opened.
    account.openUrl = [this](const std::string& url) {
        // The "browser": follows the authorize link and hands its redirect back, as
        // the desktop would hand the program its quelm: URL.
        QMetaObject::invokeMethod(this, [this, url] { followSignIn(QString::fromStdString(url)); },
                                  Qt::QueuedConnection);
        return true;
    };
    account.store = std::make_shared<MemorySecretStore>();
    // Real wall-clock seconds since the Unix epoch, not the manual clock, so advance() never ages
    // the account's tokens.
    account.clock = [] {
        return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
    };
    account.tempDir = dir_.filePath(QStringLiteral("tmp")).toStdString();
    // Created up front so the account finds its temporary directory in place.
    QDir().mkpath(dir_.filePath(QStringLiteral("tmp")));
    account.build = "42";
    account_ = std::make_unique<Account>(BackendConfig{standin_->url(), standin_->publishableKey()},
                                         std::move(account));
    // Re-emits the account's change so the QML property signedIn gets its notify signal.
    connect(account_.get(), &Account::signedInChanged, this, &SheetHarness::signedInChanged);
    // Starts sign-in at once; signedIn stays false until followSignIn hands the callback back.
    account_->signInWithAppleWeb({});

    SessionServices::Config config;
    // Sessions live in the same "Quelm" folder that folder() returns. An unknown code is shown
    // uppercased, e.g. "es" becomes "ES". "auto" has a name but is not in the accepted list.
    config.store = std::make_shared<SavedSessionStore>(
        dir_.filePath(QStringLiteral("Quelm")),
        LanguageNames{[](const QString& code) {
                          static const QHash<QString, QString> names{
                              {"auto", "Auto-detect"}, {"de", "German"}, {"fr", "French"}, {"en", "English"},
                              {"pt-BR", "Portuguese (Brazil)"}};
                          return names.value(code, code.toUpper());
                      },
                      [](const QString& code) { return QStringList{"de", "fr", "en", "pt-BR"}.contains(code); }},
        desktop_);
    config.scheduler = clock_.get();
    // Converts the sheet's Qt strings and optional paths to the account's std types; done receives
    // true only when no AccountError comes back.
    config.sendReport = [this](const QString& note, std::optional<QString> audio, std::optional<QString> transcript,
                               std::function<void(bool)> done) {
        std::optional<std::filesystem::path> a, t;
        if (audio) a = audio->toStdString();
        if (transcript) t = transcript->toStdString();
        account_->sendReport(note.toStdString(), a, t,
                             [done = std::move(done)](std::optional<AccountError> error) { done(!error); });
    };
    // Notes the URL instead of opening anything; openedUrls() reads the list back.
    config.openUrl = [this](const QUrl& url) {
        opened_ << url;
        return true;
    };
    config.supportAddress = QStringLiteral("help@example.com");
    config.version = QStringLiteral("0.1.0");
    config.build = QStringLiteral("42");
    config.systemDescription = QStringLiteral("Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
    config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    services_ = std::make_unique<SessionServices>(std::move(config));
}

// The explicit resets release services, then account, then HTTP client before the remaining
// members go in reverse declaration order; that puts the HTTP client ahead of tokens_, which
// implicit order would destroy first.
SheetHarness::~SheetHarness() {
    services_.reset();
    account_.reset();
    http_.reset();
}

// An unknown sign-in state counts as signed out.
bool SheetHarness::signedIn() const { return account_->signedInState().value_or(false); }

// Plays the browser: one GET on the authorize URL, with redirects not followed, which is httplib's
// default, so the Location header can be passed to the account. If the request fails or there is
// no Location, nothing happens and signedIn stays false.
void SheetHarness::followSignIn(const QString& authorizeUrl) {
    const QUrl url(authorizeUrl);
    httplib::Client client(url.host().toStdString(), url.port());
    const auto answer = client.Get(url.path(QUrl::FullyEncoded).toStdString() + "?" +
                                   url.query(QUrl::FullyEncoded).toStdString());
    if (answer && answer->has_header("Location")) account_->handleCallbackUrl(answer->get_header_value("Location"));
}

// Removes the whole folder; addSession creates it again with mkpath.
void SheetHarness::reset() {
    QDir(folder()).removeRecursively();
    desktop_->calls.clear();
    opened_.clear();
}

void SheetHarness::addSession(const QString& id, bool recording, bool transcript, const QString& isoDate,
                              bool timed) {
    QDir().mkpath(folder());
    const QDir dir(folder());
    const QDateTime modified = QDateTime::fromString(isoDate, Qt::ISODate);
    // The time is set only after the file is written, since writing would move the modification
    // time again; setFileTime needs the file open.
    auto stamp = [&](const QString& path) {
        QFile f(path);
        if (f.open(QIODevice::ReadWrite)) f.setFileTime(modified, QFileDevice::FileModificationTime);
    };
    if (recording) {
        writeRecording(dir.filePath(id + ".caf"));
        stamp(dir.filePath(id + ".caf"));
    }
    if (transcript) {
        QFile f(dir.filePath(id + ".txt"));
        if (f.open(QIODevice::WriteOnly)) f.write("Good morning\nBom dia");
        f.close();
        stamp(dir.filePath(id + ".txt"));
    }
    // A single timed line starting at 1.0 s with no end.
    if (timed) SessionTimes::write(dir.filePath(id + ".times.json"), {{"Bom dia", "Good morning", 1.0, std::nullopt}});
}

bool SheetHarness::exists(const QString& fileName) const { return QFile::exists(QDir(folder()).filePath(fileName)); }

QString SheetHarness::folder() const { return dir_.filePath(QStringLiteral("Quelm")); }

QStringList SheetHarness::desktopCalls() const {
    QStringList out;
    // E.g. a reveal of two files reads "reveal /a|/b".
    for (const auto& call : desktop_->calls) out << call.action + u' ' + call.paths.join(u'|');
    return out;
}

QStringList SheetHarness::openedUrls() const {
    QStringList out;
    for (const QUrl& url : opened_) out << url.toString(QUrl::FullyEncoded);
    return out;
}

// Moves only the sessions' manual clock.
void SheetHarness::advance(double seconds) { clock_->advance(seconds); }

void SheetHarness::failNextReport() {
    // Answers the next report insert with 503 and a PostgREST-style error body, as a failing
    // database would.
    standin_->failNext(BackendStandin::Route::insert, 503,
                       R"({"code":"PGRST000","details":null,"hint":null,"message":"Database unavailable"})");
}

int SheetHarness::reportCount() const { return int(standin_->rows("reports").size()); }

QString SheetHarness::lastReportNote() const {
    const auto rows = standin_->rows("reports");
    // An empty string when there are no reports or the last one has no note.
    if (rows.empty() || !rows.back().contains("note")) return {};
    return QString::fromStdString(rows.back()["note"].get<std::string>());
}

bool SheetHarness::lastReportHasAudio() const {
    const auto rows = standin_->rows("reports");
    return !rows.empty() && rows.back().contains("audio_path");
}

bool SheetHarness::lastReportHasTranscript() const {
    const auto rows = standin_->rows("reports");
    return !rows.empty() && rows.back().contains("transcript_path");
}

}  // namespace quelm
