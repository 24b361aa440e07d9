#pragma once

#include "app/AvailableUpdate.h"
#include "app/CaptionLine.h"
#include "app/CaptionListModel.h"
#include "app/CaptionLook.h"
#include "app/EchoGuard.h"
#include "app/FileProblem.h"
#include "app/ModelEnvironment.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

class WindowTranslator;
class DispatchQueue;
class SessionWriter;
class SideInterleaver;
class EchoCanceller;

// The application's observable model and session controller: settings, the
// language table, starting and stopping a listening session, caption lines and
// status texts, the session files and the update check. Main thread only,
// except handlePCM() and captureStopped(), which the audio sources call.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quelm::CaptionListModel* lines READ linesModel CONSTANT)
    Q_PROPERTY(QString interim READ interim NOTIFY interimChanged)
    Q_PROPERTY(QString interimDst READ interimDst NOTIFY interimDstChanged)
    // True while the preview shows the microphone's side of a "Both" session.
    Q_PROPERTY(bool interimMine READ interimMine NOTIFY interimChanged)
    Q_PROPERTY(bool showPreview READ showPreview WRITE setShowPreview NOTIFY showPreviewChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString sourceLang READ sourceLang WRITE setSourceLang NOTIFY sourceLangChanged)
    Q_PROPERTY(QString targetLang READ targetLang WRITE setTargetLang NOTIFY targetLangChanged)
    // "system", "mic" or "both": how the chosen input is heard (outputs and applications as "system")
    Q_PROPERTY(QString inputSource READ inputSourceText WRITE setInputSourceText NOTIFY inputSourceChanged)
    // Exactly what is listened to: "system", "mic", "both", "output:NAME", "mic:NAME" or "app:NAME"
    Q_PROPERTY(QString input READ inputId WRITE setInputId NOTIFY inputSourceChanged)
    // The chosen output, microphone or application's name; empty for the two defaults.
    Q_PROPERTY(QString inputLabel READ inputLabel NOTIFY inputLabelChanged)
    // Every output, microphone and playing application, as maps {id, label, icon, kind}
    // with kind "output", "mic" or "app"; the chosen one stays listed while it is away.
    Q_PROPERTY(QVariantList inputs READ inputsVariant NOTIFY inputsChanged)
    // A map {version, build, url, dmg, notes} while a newer release is known, else null.
    Q_PROPERTY(QVariant update READ updateVariant NOTIFY updateChanged)
    Q_PROPERTY(bool multiSpeaker READ multiSpeaker NOTIFY multiSpeakerChanged)
    // The sorted language table for the menus: a list of maps {code, name}.
    Q_PROPERTY(QVariantList languageTable READ languageTableVariant CONSTANT)
    // How the captions look (text size, line style, overlay); stored with the other settings.
    Q_PROPERTY(quelm::CaptionLook* look READ look CONSTANT)

public:
    explicit AppModel(ModelEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    CaptionListModel* linesModel() { return &lines_; }
    const std::vector<CaptionLine>& lines() const { return lines_.lines(); }
    QString interim() const { return interim_; }
    QString interimDst() const { return interimDst_; }
    bool interimMine() const { return interimMine_; }
    bool showPreview() const { return showPreview_; }
    void setShowPreview(bool show);
    bool running() const { return running_; }
    bool finishing() const { return finishing_; }
    bool working() const { return working_; }
    QString status() const { return status_; }
    QString sourceLang() const { return sourceLang_; }
    // Persists the code and restarts a running session (not inside a swap).
    void setSourceLang(const QString& code);
    QString targetLang() const { return targetLang_; }
    // Persists the code and restarts a running session.
    void setTargetLang(const QString& code);
    InputSource inputSource() const {
        return choice_.isBoth() ? InputSource::both : choice_.isMicrophone() ? InputSource::mic : InputSource::system;
    }
    // Persists the input (the default of that kind); it takes effect at the next start.
    void setInputSource(InputSource input);
    const InputChoice& inputChoice() const { return choice_; }
    // Persists the choice; it takes effect at the next start.
    void setInputChoice(const InputChoice& choice);
    QString inputId() const { return QString::fromStdString(choice_.id()); }
    // An identifier that names nothing chooses this computer's audio.
    void setInputId(const QString& id);
    QString inputLabel() const;
    QVariantList inputsVariant() const;
    // What the sound server offers now (without the two defaults).
    const std::vector<InputEntry>& availableInputs() const { return available_; }
    QString inputSourceText() const;
    void setInputSourceText(const QString& text);
    const std::optional<AvailableUpdate>& update() const { return update_; }
    QVariant updateVariant() const;
    bool multiSpeaker() const { return multiSpeaker_; }
    QVariantList languageTableVariant() const;
    CaptionLook* look() { return look_.get(); }

    Q_INVOKABLE QString languageName(const QString& code) const;

    // Begins a session; does nothing while a session runs or finishes, or while an
    // earlier start is still waiting for its audio source.
    Q_INVOKABLE void start();
    // Ends a session once the engine has finished what it holds.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void swapLanguages();
    // Fetches the version document and sets `update` to what it finds.
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void dismissUpdate();

    // Ends a finishing phase at once: every queued line is shown, answers still
    // on their way are given up. For a second Ctrl-C in the terminal.
    void finishNow();

    // The base name of the current (or last) session's files, and their folder.
    QString sessionName() const { return sessionName_; }
    QString sessionsFolder() const { return sessionsDir_; }
    // Waits until every file write queued so far is done (the recording's chunks,
    // the transcript); their outcome reaches the status through the main loop.
    void waitForFiles();
    // How long after a caption line lands the transcript is rewritten at the latest.
    static constexpr double transcriptDelaySeconds = 2.0;
    // "listening to …" for the source of the running session, else for the input setting.
    QString listeningStatus() const;
    // How long after its speech ended the newest line landed (seconds), when known.
    std::optional<double> lastLineLag() const { return lastLineLag_; }
    // A line landing later than this after its speech says so in the status.
    static constexpr double lagShownSeconds = 3.0;

    // Audio source side (any thread): the chunks and the loss of the session's one
    // source, or of one side of a "Both" session.
    void handlePCM(std::string_view data);
    void captureStopped(const std::string& message);
    void handlePCM(AudioSource* source, std::string_view data);
    void captureStopped(AudioSource* source, const std::string& message);

signals:
    void interimChanged();
    void interimDstChanged();
    void showPreviewChanged();
    void runningChanged();
    void finishingChanged();
    void workingChanged();
    void statusChanged();
    void sourceLangChanged();
    void targetLangChanged();
    void inputSourceChanged();
    void inputLabelChanged();
    void inputsChanged();
    void updateChanged();
    void multiSpeakerChanged();
    // A caption line was added (also visible through `lines`); in a "Both" session it
    // may go before lines of the other side whose speech ended later.
    void lineAdded(const quelm::CaptionLine& line);
    // A line of the user's own turned out to be the other side heard through the
    // microphone, and left the list.
    void lineWithdrawn(const quelm::CaptionLine& line);
    // A session ended and its files are closed.
    void sessionEnded();

private:
    friend struct AppModelProbe;  // tests reach the engine and the start state through this

    // How a session's files fare, as the record queue tells the main thread.
    struct FileReport {
        std::uint64_t serial = 0;  // which session's writer the name belongs to
        QString name;
        std::optional<FileProblem> problem;
        bool textsPending = false;
    };
    // The session's files; touched only on the record queue.
    struct RecordState {
        std::unique_ptr<SessionWriter> files;
        // A "Both" session's two sides on their way into the one two-channel recording.
        std::unique_ptr<SideInterleaver> sides;
        // Earlier parts (before a restart) whose texts could not be written yet.
        std::vector<std::unique_ptr<SessionWriter>> earlier;
        std::uint64_t serial = 0;
        FileReport reported;
        std::function<void(FileReport)> report;  // posts to the main thread
        FileReport current() const;
        // Tells the main thread when the name, the problem or the pending texts changed.
        void reportIfChanged();
        // Writes what waits of the earlier parts, and the current texts when given.
        void flushTexts(const std::vector<CaptionLine>* lines, const std::vector<double>* times);
        // Completes the recording, with what the sides still hold.
        void closeRecording();
    };

    // ---- session flow (AppModel_flow.cpp)
    // `mine`: the engine hearing the microphone in a "Both" session.
    void wireEngine(WindowTranslator& engine, bool mine);
    // The start itself, for a model at rest or inside a restart.
    void beginStart();
    void restart();
    void endSession();
    void launchStart();
    void startCompleted(AudioSource* source, const std::string& error);
    // Both sources of a "Both" session have answered: begin with those that started.
    void bothStarted();
    // Stops one side's source and lets its engine finish what it holds.
    void finishSide(bool mic);
    // One engine of run `run` has finished what it held.
    void engineFinished(std::uint64_t run);
    // Stops the session's source, or both sides' that still capture.
    void stopTaps();
    // A line of the system side landed: a line of the user's own that only repeated it goes.
    void dropEchoesOf(const QString& src, const EchoGuard::When& when);
    void clearInterims();
    // A side of a "Both" session stopped on its own; the other goes on.
    void sideLost(bool mic, const QString& reason);
    void stopEngineNow();
    void handlePair(const QString& src, const QString& dst, std::optional<int> speaker, bool mine);
    void sourceEvent(AudioSource* source, SourceEvent event);
    void inputsArrived(std::vector<InputEntry> entries);
    // The label of a choice: its entry's, else its name.
    QString labelOf(const InputChoice& choice) const;
    // Runs fn on the main thread later, unless the model is gone by then.
    void post(std::function<void()> fn);

    // ---- recording and files (AppModel_recording.cpp)
    // `micRate`: a "Both" session records two channels, the microphone's resampled to `sampleRate`.
    void beginRecording(int sampleRate, int micRate = 0);
    // Record queue only.
    static void appendRecording(RecordState& record, std::string_view data);
    static void appendSide(RecordState& record, std::string_view data, bool mic);
    void closeRecording();
    // Writes the transcript and timing file now (the end of a session or a part).
    void writeTranscript();
    // A line landed: the transcript is rewritten soon, several lines at once.
    void scheduleFileWrite();
    void writeFilesNow();
    enum class StatusUpdate { show, leaveToCaller };
    void filesReported(const FileReport& report, StatusUpdate update = StatusUpdate::show);
    // The status of a session going well: "listening to …", or why its files
    // cannot be saved.
    QString calmStatus() const;

    // ---- update check (AppModel_update.cpp): none beyond the public operations

    void setStatus(const QString& text);
    // The engine measured the next line's lag: the status says when captions fall behind.
    void noteLag(double seconds);
    // One side's preview changed; the preview shows the side that spoke last.
    void setSideInterim(bool mine, const QString& src, const QString& dst);
    void setSideWorking(bool mine, bool busy);
    void setRunning(bool value);
    void setFinishing(bool value);
    void setWorking(bool value);
    void setInterim(const QString& src, const QString& dst);
    void setMultiSpeaker(bool value);
    void setUpdate(std::optional<AvailableUpdate> value);
    void persist(const QString& key, const QVariant& value);

    // Observable fields
    CaptionListModel lines_;
    QString interim_;
    QString interimDst_;
    bool interimMine_ = false;
    bool showPreview_ = true;
    bool running_ = false;
    bool finishing_ = false;
    bool working_ = false;
    QString status_;
    QString sourceLang_;
    QString targetLang_;
    InputChoice choice_;
    std::optional<AvailableUpdate> update_;
    bool multiSpeaker_ = false;
    std::optional<double> nextLineLag_;  // measured for the line on its way to handlePair
    // Where the speech of the line on its way from each engine ended (scheduler seconds); [1] the microphone's.
    std::array<std::optional<double>, 2> nextSpokenEnd_;
    std::optional<double> lastLineLag_;

    // Plain fields
    ModelEnvironment env_;
    std::shared_ptr<QSettings> settings_;
    std::unique_ptr<CaptionLook> look_;
    std::set<int> seenSpeakers_;
    std::string backend_;
    std::shared_ptr<WindowTranslator> engine_;
    // The second engine of a "Both" session: it hears the microphone while engine_ hears the computer.
    std::shared_ptr<WindowTranslator> micEngine_;
    // The running session hears both; read by the sources' threads.
    std::atomic<bool> both_ = false;
    // Per side of a "Both" session ([0] the computer's audio, [1] the microphone).
    struct Side {
        bool pending = false;   // its source has not answered the start yet
        bool live = false;      // capturing and feeding its engine
        std::string startError;
        QString interimSrc;
        QString interimDst;
        bool working = false;
    };
    std::array<Side, 2> sides_;
    // Which side's preview is shown.
    bool interimSide_ = false;
    // Started engines that have not finished yet (finishing waits for all).
    int enginesBusy_ = 0;
    // Counts the starts, so an engine of an earlier run finishing late is told apart.
    std::uint64_t run_ = 0;
    // What the status tells while one side of a "Both" session is gone.
    QString sideNote_;
    EchoGuard echoGuard_;
    // Takes the call out of the microphone while both sides capture; read by the sources' threads.
    std::shared_ptr<EchoCanceller> echoCanceller_;
    mutable std::mutex echoLock_;
    std::shared_ptr<EchoCanceller> echoCanceller() const;
    void setEchoCanceller(std::shared_ptr<EchoCanceller> canceller);
    // When the speech of each line of `lines_` ended and when it landed (scheduler
    // seconds): the order of a "Both" session, and what an echo is near.
    std::vector<EchoGuard::When> lineWhen_;
    std::unique_ptr<AudioSource> systemTap_;
    std::unique_ptr<AudioSource> micTap_;
    AudioSource* tap_ = nullptr;
    std::unique_ptr<InputCatalog> catalog_;
    std::vector<InputEntry> available_;
    // The saved choice is checked against the first offer; a choice made since is kept.
    bool checkSavedChoice_ = true;
    // What the current session hears (the choice at its start, or the default standing in).
    InputChoice sessionChoice_;
    bool waitingForApp_ = false;
    bool suppressRestart_ = false;
    QString sessionName_;
    QString sessionsDir_;
    // When the current recording began (scheduler seconds), and when each line of
    // `lines_` was shown relative to it: the subtitle times of the timing file.
    double recordingStart_ = 0;
    std::vector<double> lineTimes_;
    std::shared_ptr<DispatchQueue> recordQueue_;
    std::shared_ptr<RecordState> record_;  // touched only on recordQueue_
    std::uint64_t fileSerial_ = 0;
    std::optional<FileProblem> fileProblem_;  // shown in the status while it lasts
    bool linesUnsaved_ = false;
    bool textsPending_ = false;
    TimerHandle filesTimer_;
    // A start waits for its audio source; `startWanted_` is cleared when the user
    // ends the session meanwhile, so the late source is stopped instead of used.
    bool startPending_ = false;
    bool startWanted_ = false;
    std::uint64_t updateRequest_ = 0;
    std::shared_ptr<int> alive_;
};

}  // namespace quelm
