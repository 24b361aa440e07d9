#pragma once

#include "engine/AnswerParser.h"
#include "engine/AudioEncoder.h"
#include "engine/BodyEncoder.h"
#include "engine/DisplayItem.h"
#include "engine/HttpClient.h"
#include "engine/LevelMeter.h"
#include "engine/Mode.h"
#include "engine/Pair.h"
#include "engine/PcmBuffer.h"
#include "engine/Profile.h"
#include "engine/Resampler.h"
#include "engine/RollingAudioRequests.h"
#include "engine/Scheduler.h"
#include "engine/ServiceHealth.h"
#include "engine/SpeechDetector.h"
#include "engine/TextMeasures.h"
#include "engine/UtteranceSegmenter.h"
#include "engine/Uuid.h"
#include "engine/Verdict.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quelm {

// An utterance on its way to the service, kept until its lines are queued in
// spoken order.
struct UtteranceJob {
    enum class State { waiting, sending, answered };
    int id = 0;
    std::string audio;  // 16 kHz PCM; every attempt sends the same audio
    double seconds = 0;
    State state = State::waiting;
    int attempts = 0;
    double due = 0;          // a waiting utterance is sent no earlier
    double retryFrom = 0;    // the retries' minute counts from here
    double holdUntil = 0;    // holds the lines after it until then while unanswered
    double spokenEnd = 0;    // scheduler time its speech ended
    std::vector<DisplayItem> lines;  // once answered
};

// What takes a window step: the step timer, the end of a run (whatever audio is
// left goes, even in can't-hear), or speech heard just after a step waited for it.
enum class WindowStep { regular, final, retry };

// The listening engine: takes PCM from an audio source, resamples it to 16 kHz,
// sends windows or utterances to the translation service, and turns the answers
// into caption events. Long-lived; reused for every run. Create it with
// std::make_shared: timers, posted work and request completions hold it weakly.
//
// Threads: everything runs on the scheduler's main thread except feed(), which
// runs on the audio source's delivery thread and shares only the audio state
// guarded by `lock`, and the encoding of request bodies (BodyEncoder's worker).
// engine/README.md follows audio and answers through the parts.
//
// Components of their own: Resampler, LevelMeter, UtteranceSegmenter, BodyEncoder,
// AnswerParser, ServiceHealth. The rest is split by concern:
//   WindowTranslator.cpp            lifecycle: start, finish, completeFinish, stop
//   WindowTranslator_intake.cpp     feed, the rolling buffer, pause landing
//   WindowTranslator_utterance.cpp  the segmenter's cuts as audio
//   WindowTranslator_windows.cpp    speech-detector results for fresh-audio windows
//   WindowTranslator_request.cpp    window step, utterance request, headers
//   WindowTranslator_response.cpp   answer handlers
//   WindowTranslator_delivery.cpp   utterances: spoken order, retries, the outage queue
//   WindowTranslator_reconcile.cpp  verdicts and reconciliation
//   WindowTranslator_display.cpp    display queue, drafts, pacing, interim
class WindowTranslator : public std::enable_shared_from_this<WindowTranslator> {
public:
    using TokenProvider = std::function<std::optional<std::string>()>;

    WindowTranslator(std::string backend, TokenProvider token, Scheduler& scheduler, HttpClient& http,
                     std::shared_ptr<AudioEncoder> encoder = nullptr,
                     SpeechDetectorFactory detectorFactory = nullptr);
    ~WindowTranslator();
    WindowTranslator(const WindowTranslator&) = delete;
    WindowTranslator& operator=(const WindowTranslator&) = delete;

    // Callbacks, set once after construction; all are called on the main thread.
    std::function<void(const std::string& src, const std::string& dst, std::optional<int> spk)> onPair;
    std::function<void(const Uuid& id, const std::string& src, const std::string& dst, std::optional<int> spk,
                       bool settled)>
        onDraft;
    std::function<void(const std::string& src, const std::string& dst)> onInterim;
    std::function<void(const std::string& message)> onError;
    std::function<void()> onOpen;
    std::function<void(bool busy)> onWorking;
    std::function<void(Mode)> onMode;
    std::function<void(bool down)> onService;
    std::function<void(const std::string& code)> onHeardOther;
    std::function<void()> onNoSpeech;
    // Utterance mode: speech that could not be translated was given up (the service
    // stayed down past the waiting queue's bound, or the run ended first). Sent once
    // per loss with the seconds of audio lost, when the service answers again or the
    // run ends.
    std::function<void(double seconds)> onSpeechLost;
    // Called just before onPair for a line whose speech end is known: the seconds from
    // the end of that speech to the line's release.
    std::function<void(double seconds)> onLag;

    // Assigned before start(); feed() reads it on the audio thread.
    void setProfile(const Profile& p) {
        std::lock_guard g(lock);
        profile = p;
    }
    const Profile& currentProfile() const { return profile; }

    void start(int rate, const std::string& source, const std::string& target);
    // Audio thread: one chunk of mono 16-bit little-endian PCM at the source rate.
    void feed(std::string_view chunk);
    void finish(std::function<void()> done);
    void completeFinish();
    void stop();

    // Where request bodies are encoded: on a worker thread unless told otherwise (a
    // virtual clock wants them in the caller). Set before start().
    void encodeBodies(BodyEncoder::Where where) {
        bodies = std::make_unique<BodyEncoder>(encoder, scheduler, where);
    }

    // Whether a request body is still being encoded on the worker.
    bool isEncoding() const { return bodies->busy(); }

    bool isRunning() const { return running; }
    bool isFinishing() const { return finishing; }

    // Level measures on 16-bit PCM bytes (full scale 32768).
    static double rms(std::string_view audio) { return LevelMeter::rms(audio); }
    static double blockPeakRms(std::string_view audio) { return LevelMeter::blockPeakRms(audio); }

private:
    friend struct WindowTranslatorProbe;  // tests reach internals through this

    struct RecentEntry {
        TokenSet toks;
        std::string src;
        std::string dst;
    };
    struct PendingLine {
        std::string src;
        std::string dst;
        std::optional<int> spk;
        double lastGrow = 0;
    };
    struct CompletedWindow {
        int id = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    // What an answer needs to know about the window its request carried.
    struct WindowRecord {
        std::int64_t start = 0;
        std::int64_t end = 0;
        int segment = 0;
        std::optional<int> confirmationOf;
    };
    struct Judgement {
        enum class Kind { drop, asIs, replace };
        Kind kind = Kind::drop;
        std::string src;
        std::string dst;
        bool trusted = false;
        static Judgement dropped() { return {}; }
        static Judgement asIs() { return {Kind::asIs, {}, {}, false}; }
        static Judgement replace(std::string s, std::string d, bool t) {
            return {Kind::replace, std::move(s), std::move(d), t};
        }
    };

    // ---- fresh-audio windows (WindowTranslator_windows.cpp), main thread
    // A speech-detector result of run `gen`, hopped to the main thread.
    void onDetectorReport(int gen, std::int64_t start, std::int64_t end, std::optional<bool> speech);

    // ---- intake (WindowTranslator_intake.cpp)
    void checkPauseLanding();

    // ---- utterances (WindowTranslator_utterance.cpp); lock held unless noted
    // Posts the segmenter's interims and sends its cuts.
    void segmentEvents(const std::vector<UtteranceSegmenter::Event>& events);
    // Copies the range; returns the audio when long enough (the caller posts or sends it).
    std::optional<std::string> cutSegment(int startFrame, int endFrame);
    void sendSegment(int startFrame, int endFrame);  // posts sendUtterance
    void releaseHeldUtterance();                     // main thread, takes the lock
    std::optional<std::string> flushUtterance();     // main thread, takes the lock

    // ---- requests (WindowTranslator_request.cpp), main thread
    void tick(WindowStep step);
    // A cut utterance: queued for delivery and sent at once while the service is up.
    void sendUtterance(std::string audio, double spokenEnd);
    // One attempt of a queued utterance.
    void sendUtteranceAttempt(UtteranceJob& job);
    std::string requestUrl(bool utteranceRequest, const std::string& model) const;
    std::string authorization() const;           // "Bearer " + the current token, if any
    std::string contextHeader() const;           // X-Quelm-Context value, empty when none
    std::string priorHeader(std::vector<std::string>& prior) const;  // X-Quelm-Prior value
    std::string shownHeader(bool windowRequest) const;               // X-Quelm-Shown value
    // Sends the request once its body is encoded, unless the run ended or restarted first.
    void sendEncoded(int gen, HttpRequest request, std::string pcm16k, HttpClient::Completion onAnswer);

    // ---- answers (WindowTranslator_response.cpp), main thread
    void handleWindowResponse(int gen, int sequence, std::optional<WindowRecord> window, bool farAtSend,
                              double spokenEnd, const HttpResponse& response);
    void handleUtteranceResponse(int gen, int job, const std::vector<std::string>& prior,
                                 const HttpResponse& response);
    // Run check, inFlight and the fresh-window outcome; false when the answer goes no further.
    bool prologue(int gen, int sequence, const std::optional<WindowRecord>& window, const HttpResponse& response);
    void serviceError(const std::string& message);
    void serviceSuccess();
    void finishCheck();

    // ---- utterance delivery (WindowTranslator_delivery.cpp), main thread
    // Sends what may go now: every due utterance while the service is up; while it is
    // down, one at a time (the oldest), as a probe.
    void pumpUtterances();
    // Moves the lines of answered utterances to the display queue in the order the
    // utterances were cut; an unanswered one holds those behind it while it holds.
    // True when lines were queued.
    bool releaseUtterances();
    bool holdsOrder(const UtteranceJob& job) const;
    void armUtteranceTimer();
    void onUtteranceTimer();
    // The service answered again: the waiting utterances go out now, in order.
    void resumeUtterances();
    // Gives up the oldest speech beyond the waiting queue's bound.
    void enforceUtteranceBound();
    void giveUpUtterance(std::size_t index);
    void reportLostSpeech();
    // Stop: the answered utterances' lines go to the display queue; the rest is lost.
    void drainUtterances();
    UtteranceJob* findUtterance(int id);
    std::size_t utteranceIndex(int id) const;  // utterances.size() when absent

  public:
    // Exposed for the fuzzer and the replay tool: parses an answer body the way the handlers do.
    static bool parseAnswerForTest(std::string_view body) { return parseAnswer(body, VerdictReading::read).isObject; }

  private:
    // ---- reconciliation (WindowTranslator_reconcile.cpp), main thread
    void applyWindowPairs(const std::vector<Pair>& pairs, int sequence, std::optional<int> confirmationOf,
                          int segment, bool hasWindow);
    bool land(const std::string& src, const std::string& dst, std::optional<int> spk, bool fromPending);
    Judgement judgeLocally(const std::string& src, const std::string& dst);
    Judgement continuationOf(std::size_t i, const std::string& src, const std::string& dst, const TokenSet& T);
    Judgement applyVerdict(const Verdict& verdict, const std::string& src, const std::string& dst);
    std::optional<Judgement> checkFreshVerdict(const std::string& src, const std::string& dst, const TokenSet& T);
    bool isRecentDuplicate(const std::string& text, bool exceptNewest) const;
    bool isMostlyShown(const std::string& text) const;
    // The words are the head or the tail of a longer line in `recent`.
    bool isShownFragment(const std::string& src) const;
    void touchRecent(std::size_t i, std::optional<RecentEntry> replacement = std::nullopt);
    void appendRecent(RecentEntry entry);
    bool related(const std::string& a, const std::string& b) const;
    void applyConfirmation(const std::vector<Pair>& earlier, const std::vector<Pair>& now);
    // Draft mode: offers a pair to the draft and the early rows; true when one absorbed it.
    bool reviseEarlyRows(const std::string& src, const std::string& dst, std::optional<int> spk, bool finished);
    // A shown row changed its text (draft revision, confirmation): later answers must
    // recognise the new text as shown.
    void refreshRecent(const std::string& oldSrc, const std::string& src, const std::string& dst);
    void rememberShown(const std::string& src, const std::string& dst);
    // Words keyed by hash, sorted: overlaps of word sets without walking trees of strings.
    using HashedWords = std::vector<std::pair<std::size_t, std::string>>;
    // What the judgements compare of one `recent` line, worked out once per line: each
    // answer compares every pair with all of them.
    struct RecentView {
        std::string src;
        std::string dst;
        std::string flatSrc;
        std::string flatDst;
        HashedWords words;
    };
    // Valid until the next call.
    const RecentView& viewOf(const RecentEntry& entry) const;
    // Keeps a view the caller has worked out already (judging a new line does).
    void addView(RecentView view) const;
    mutable std::vector<std::unique_ptr<RecentView>> recentViews;

    // ---- display (WindowTranslator_display.cpp), main thread
    void queueLine(const std::string& src, const std::string& dst, std::optional<int> spk, bool fromPending);
    void startReleaseTimer();
    void releaseItem(const DisplayItem& item);
    void upsertQueued(const DisplayItem& item);
    void showInterim(const std::string& src, const std::string& dst);
    void clearInterim(bool force);
    void landPending(const std::string& src, const std::string& dst, std::optional<int> spk, double lastGrow);
    // Draft mode: the line is already among the `recent` entries.
    bool alreadyInRecent(const std::string& src, const std::string& dst) const;
    void checkStall();
    void enforcePendingLimit();
    void retireDraft();
    void flushAll();
    void updateWorking();
    bool draftListener() const { return static_cast<bool>(onDraft); }

    // ---- utterance delivery state
    std::deque<UtteranceJob> utterances;  // cut order; answered ones leave as their lines are queued
    int utteranceSequence = 0;
    TimerHandle utteranceTimer;  // the next retry or the end of an order hold
    double lostSpeechSec = 0;    // given up and not yet reported
    // Retries of a failed utterance: 1, 2, 4, 8, 8 … seconds apart, for up to a minute
    // while the service is up. While it is down the utterances wait instead, up to
    // two minutes of audio; the oldest beyond that is given up.
    static constexpr double retryFirstSec = 1.0;
    static constexpr double retryLongestSec = 8.0;
    static constexpr double retryForSec = 60.0;
    static constexpr double waitingAudioSec = 120.0;
    static constexpr double utteranceTimeoutSec = 15.0;
    // An unanswered utterance holds the lines cut after it at most this long from its
    // sending (or from the service's return), the request's own time-out.
    static constexpr double orderHoldSec = utteranceTimeoutSec;

    // ---- stored properties (names as designed)
    const std::string backend;
    const TokenProvider token;
    Scheduler& scheduler;
    HttpClient& http;
    std::shared_ptr<AudioEncoder> encoder;
    SpeechDetectorFactory detectorFactory;
    std::unique_ptr<BodyEncoder> bodies;

    Profile profile = windowProfile;
    LevelMeter levels;
    static constexpr int outRate = Resampler::outRate;
    Resampler resampler;  // under `lock`
    std::string source = "pt";
    std::string target = "en";
    mutable std::mutex lock;
    PcmBuffer pcm;
    RollingAudioRequests audioRequests;
    std::shared_ptr<SpeechDetector> speechDetector;
    std::optional<double> deferredAudioTick;
    bool finishingAnalysis = false;
    TimerHandle timer;
    bool running = false;
    int inFlight = 0;
    int requestSequence = 0;
    int responseSequence = 0;
    std::map<int, std::vector<Pair>> responsePairs;
    // Where the speech of the window answered last ended: the lines it lands carry it.
    std::optional<double> answerSpokenEnd;
    std::map<std::string, DisplayItem> correctionRows;
    std::vector<CompletedWindow> completedWindows;
    int responseSegment = 0;
    ServiceHealth health;
    int consecNothing = 0;
    std::vector<RecentEntry> recent;
    static constexpr std::size_t recentLimit = 15;
    TimerHandle interimClearTimer;
    std::optional<PendingLine> pending;
    bool finishing = false;
    std::function<void()> finishDone;
    TimerHandle finishTimer;
    static constexpr double finishMaxSec = 20.0;
    std::vector<std::pair<int, std::string>> labeled;
    TimerHandle pauseTimer;
    std::set<std::string> earlyLanded;
    std::map<std::string, Verdict> serverVerdicts;
    bool judgedByServer = false;
    std::vector<std::string> shownFlats;
    UtteranceSegmenter segmenter;  // under `lock`
    std::int64_t absSamples = 0;
    static constexpr int uttKeepSec = 22;
    std::vector<DisplayItem> queue;
    std::optional<DisplayItem> draft;
    std::optional<Uuid> shownDraftID;
    std::optional<double> draftLastGrowth;
    std::vector<EarlyRow> previousEarlyRows;
    int draftResponse = 0;
    std::unordered_set<Uuid, UuidHash> shownEarlyIDs;
    std::unordered_set<Uuid, UuidHash> revisedInResponse;
    std::optional<std::string> interimLandingSource;
    std::string visibleInterimSource;
    TimerHandle releaseTimer;
    bool lastBusy = false;
    int generation = 0;
    static constexpr int maxLineUnits = 18;
    static constexpr int chunkUnits = 10;
};

}  // namespace quelm
