// The listening run: start, stop, restart, swap, audio and engine events.
#include "app/AppModel.h"

#include "app/DispatchQueue.h"
#include "app/LanguageTable.h"
#include "app/PairFilter.h"
#include "app/StatusTexts.h"
#include "audio/EchoCanceller.h"
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelm {

void AppModel::wireEngine(WindowTranslator& w, bool mine) {
    w.onPair = [this, mine](const std::string& src, const std::string& dst, std::optional<int> spk) {
        post([this, s = QString::fromStdString(src), d = QString::fromStdString(dst), spk, mine] {
            handlePair(s, d, spk, mine);
        });
    };
    w.onLag = [this, mine](double seconds) {
        // Taken now: the line's place among the other side's lines is where its speech ended.
        const double spokenEnd = env_.scheduler->now() - seconds;
        post([this, seconds, spokenEnd, mine] {
            nextSpokenEnd_[mine] = spokenEnd;
            noteLag(seconds);
        });
    };
    w.onInterim = [this, mine](const std::string& src, const std::string& dst) {
        post([this, s = QString::fromStdString(src), d = QString::fromStdString(dst), mine] { setSideInterim(mine, s, d); });
    };
    w.onWorking = [this, mine](bool busy) { post([this, mine, busy] { setSideWorking(mine, busy); }); };
    w.onError = [this](const std::string& message) {
        post([this, m = QString::fromStdString(message)] { setStatus(StatusTexts::error(m)); });
    };
    w.onService = [this](bool down) {
        post([this, down] { setStatus(down ? StatusTexts::serviceDown() : calmStatus()); });
    };
    // A microphone beside the call hears rooms and keyboards: that is no news while the call is captioned.
    if (!mine) w.onNoSpeech = [this] { post([this] { setStatus(StatusTexts::noSpeech()); }); };
    w.onSpeechLost = [this](double seconds) { post([this, seconds] { setStatus(StatusTexts::speechLost(seconds)); }); };
    w.onHeardOther = [this](const std::string& code) {
        post([this, c = QString::fromStdString(code)] { setStatus(StatusTexts::heardOther(languageName(c))); });
    };
}

void AppModel::start() {
    // Start is for a model at rest; a running session restarts through restart().
    if (running_) return;
    beginStart();
}

void AppModel::beginStart() {
    if (finishing_) return;
    // One start at a time: a second press while the first one waits for its
    // audio source would open the source twice. The pending start serves both.
    if (startPending_ && startWanted_) return;
    lines_.clear();
    lineTimes_.clear();
    lineWhen_.clear();
    echoGuard_.clear();
    nextSpokenEnd_ = {};
    nextLineLag_.reset();
    lastLineLag_.reset();
    clearInterims();
    seenSpeakers_.clear();
    setMultiSpeaker(false);
    setStatus(StatusTexts::starting());
    if (startPending_) {
        // A start the user had cancelled is still waiting for its source: take it up again.
        startWanted_ = true;
        return;
    }
    sessionChoice_ = choice_;
    waitingForApp_ = false;
    ++run_;
    both_ = choice_.isBoth() && micTap_ && systemTap_;
    sideNote_.clear();
    sides_ = {};
    setEchoCanceller(nullptr);
    if (both_) {
        // The computer's audio by utterance, the microphone in windows: each side as it is heard alone.
        tap_ = systemTap_.get();
        systemTap_->select(InputChoice::system());
        micTap_->select(InputChoice::microphone());
        engine_->setProfile(utteranceProfile);
        micEngine_->setProfile(windowProfile);
        sides_[0].pending = sides_[1].pending = true;
    } else {
        tap_ = choice_.isMicrophone() ? micTap_.get() : systemTap_.get();
        tap_->select(choice_);
        engine_->setProfile(choice_.isMicrophone() ? windowProfile : utteranceProfile);
    }
    startPending_ = true;
    startWanted_ = true;
    launchStart();
}

void AppModel::launchStart() {
    // The account and the source answer on threads of their own, possibly after
    // the model is gone: these closures hold only the scheduler and a weak token.
    Scheduler* scheduler = env_.scheduler;
    std::weak_ptr<int> alive = alive_;
    std::vector<AudioSource*> sources{tap_};
    if (both_) sources = {systemTap_.get(), micTap_.get()};
    auto startSource = [this, scheduler, alive, sources] {
        if (!alive.lock()) return;
        for (AudioSource* source : sources)
            source->start([this, scheduler, alive, source](std::string error) {
                scheduler->post([this, alive, source, error = std::move(error)] {
                    if (alive.lock()) startCompleted(source, error);
                });
            });
    };
    if (env_.refreshToken)
        env_.refreshToken([scheduler, startSource] { scheduler->post(startSource); });
    else
        scheduler->post(startSource);
}

void AppModel::startCompleted(AudioSource* source, const std::string& error) {
    if (both_) {
        Side& side = sides_[source == micTap_.get()];
        side.pending = false;
        side.live = error.empty();
        side.startError = error;
        if (!sides_[0].pending && !sides_[1].pending) bothStarted();
        return;
    }
    startPending_ = false;
    if (!startWanted_) {
        // The session ended while its source was starting; it must not come back.
        if (error.empty()) source->stop();
        return;
    }
    startWanted_ = false;
    if (!error.empty()) {
        setStatus(source == micTap_.get() ? StatusTexts::micStartFailed() : StatusTexts::systemStartFailed());
        return;
    }
    beginRecording(source->sampleRate());
    enginesBusy_ = 1;
    engine_->start(source->sampleRate(), sourceLang_.toStdString(), targetLang_.toStdString());
    setRunning(true);
    setStatus(calmStatus());
}

void AppModel::bothStarted() {
    startPending_ = false;
    AudioSource* taps[2] = {systemTap_.get(), micTap_.get()};
    if (!startWanted_) {
        // The session ended while its sources were starting; they must not come back.
        for (int i = 0; i < 2; ++i)
            if (std::exchange(sides_[i].live, false)) taps[i]->stop();
        return;
    }
    startWanted_ = false;
    if (!sides_[0].live && !sides_[1].live) {
        setStatus(StatusTexts::systemStartFailed());
        return;
    }
    // One two-channel recording: the computer's audio first, the microphone second.
    const int rate = (sides_[0].live ? taps[0] : taps[1])->sampleRate();
    beginRecording(rate, sides_[1].live ? taps[1]->sampleRate() : rate);
    // With loudspeakers the microphone hears the call too; the canceller hands the
    // microphone's engine its sound without it, at the canceller's rate.
    if (sides_[0].live && sides_[1].live)
        setEchoCanceller(EchoCanceller::create(taps[0]->sampleRate(), taps[1]->sampleRate()));
    const int micRate = echoCanceller() ? EchoCanceller::rate : taps[1]->sampleRate();
    enginesBusy_ = 0;
    WindowTranslator* engines[2] = {engine_.get(), micEngine_.get()};
    for (int i = 0; i < 2; ++i) {
        if (!sides_[i].live) {
            sideNote_ = StatusTexts::sideStopped(i == 1, QString::fromStdString(sides_[i].startError));
            continue;
        }
        ++enginesBusy_;
        engines[i]->start(i == 1 ? micRate : taps[i]->sampleRate(), sourceLang_.toStdString(),
                          targetLang_.toStdString());
    }
    setRunning(true);
    setStatus(calmStatus());
}

void AppModel::handlePCM(std::string_view data) {
    engine_->feed(data);
    recordQueue_->async([record = record_, chunk = std::string(data)] { appendRecording(*record, chunk); });
}

void AppModel::handlePCM(AudioSource* source, std::string_view data) {
    if (!both_) {
        handlePCM(data);
        return;
    }
    const bool mic = source == micTap_.get();
    const std::shared_ptr<EchoCanceller> canceller = echoCanceller();
    if (!mic) {
        if (canceller) canceller->far(data);
        engine_->feed(data);
    } else if (canceller) {
        micEngine_->feed(canceller->near(data));
    } else {
        micEngine_->feed(data);
    }
    recordQueue_->async([record = record_, chunk = std::string(data), mic] { appendSide(*record, chunk, mic); });
}

void AppModel::stop() {
    if (!running_ || finishing_) return;
    setFinishing(true);
    setStatus(StatusTexts::finishing());
    // A restart still waiting for its source must not bring the session back.
    startWanted_ = false;
    if (both_) {
        // Both sides finish side by side, each within the one time limit; the session
        // ends when the last has given what it holds.
        for (int i = 0; i < 2; ++i)
            if (std::exchange(sides_[i].live, false)) finishSide(i == 1);
        if (enginesBusy_ == 0) endSession();
        return;
    }
    tap_->stop();
    engine_->finish([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) post([this] { endSession(); });
    });
}

void AppModel::finishSide(bool mic) {
    (mic ? micTap_ : systemTap_)->stop();
    (mic ? micEngine_ : engine_)->finish([this, alive = std::weak_ptr<int>(alive_), run = run_] {
        if (alive.lock()) post([this, run] { engineFinished(run); });
    });
}

void AppModel::engineFinished(std::uint64_t run) {
    // A finish of an earlier run (stopped at once by a restart) is no news.
    if (run != run_) return;
    if (enginesBusy_ > 0) --enginesBusy_;
    if (finishing_ && enginesBusy_ == 0) endSession();
}

void AppModel::finishNow() {
    if (!finishing_) return;
    for (WindowTranslator* engine : {engine_.get(), micEngine_.get()})
        if (engine->isFinishing()) engine->completeFinish();
}

void AppModel::endSession() {
    if (!running_) return;
    startWanted_ = false;
    setFinishing(false);
    setRunning(false);
    clearInterims();
    closeRecording();
    writeTranscript();
    // A session whose files are not all written says so, rather than "stopped".
    // Speech given up at the finish stays told too.
    if (!status_.startsWith(StatusTexts::captureStoppedPrefix()) && !status_.startsWith(StatusTexts::speechLostPrefix()))
        setStatus(fileProblem_ ? StatusTexts::saveFailed(*fileProblem_) : StatusTexts::stopped());
    emit sessionEnded();
}

void AppModel::stopEngineNow() {
    for (WindowTranslator* engine : {engine_.get(), micEngine_.get()}) {
        if (engine->isFinishing())
            engine->completeFinish();
        else
            engine->stop();
    }
}

void AppModel::stopTaps() {
    if (!both_) {
        tap_->stop();
        return;
    }
    if (std::exchange(sides_[0].live, false)) systemTap_->stop();
    if (std::exchange(sides_[1].live, false)) micTap_->stop();
}

void AppModel::captureStopped(AudioSource* source, const std::string& message) {
    if (!both_) {
        captureStopped(message);
        return;
    }
    post([this, mic = source == micTap_.get(), reason = QString::fromStdString(message)] {
        if (running_ && !finishing_ && both_) sideLost(mic, reason);
    });
}

void AppModel::sideLost(bool mic, const QString& reason) {
    if (!std::exchange(sides_[mic].live, false)) return;
    if (!sides_[!mic].live) {
        // Nothing is heard any more: the session ends as with its one source lost.
        (mic ? micTap_ : systemTap_)->stop();
        stopEngineNow();
        setStatus(StatusTexts::captureStopped(reason));
        endSession();
        return;
    }
    // The lost side's engine still gives what it holds; the other side goes on.
    finishSide(mic);
    setSideInterim(mic, QString(), QString());
    sideNote_ = StatusTexts::sideStopped(mic, reason);
    setStatus(calmStatus());
}

void AppModel::captureStopped(const std::string& message) {
    post([this, reason = QString::fromStdString(message)] {
        if (!running_ || finishing_) return;
        stopTaps();
        stopEngineNow();
        // Set before the session ends, so "stopped" never shows in between.
        setStatus(StatusTexts::captureStopped(reason));
        endSession();
    });
}

void AppModel::sourceEvent(AudioSource* source, SourceEvent event) {
    if (!running_ || finishing_ || both_ || source != tap_) return;
    switch (event) {
    case SourceEvent::fellBackToDefault: {
        const QString gone = labelOf(sessionChoice_);
        sessionChoice_ = sessionChoice_.defaultOfKind();
        setStatus(StatusTexts::fellBack(gone, sessionChoice_.isMicrophone()));
        break;
    }
    case SourceEvent::waitingForApplication:
        waitingForApp_ = true;
        setStatus(calmStatus());
        break;
    case SourceEvent::hearingApplication:
        waitingForApp_ = false;
        setStatus(calmStatus());
        break;
    }
}

void AppModel::restart() {
    if (!running_ || finishing_) return;
    // A restart's start still waiting for its source reads the languages when
    // capture begins, so it already serves this change.
    if (startPending_) return;
    stopTaps();
    stopEngineNow();
    // The part before the change keeps its transcript beside its recording.
    writeFilesNow();
    beginStart();
}

void AppModel::swapLanguages() {
    const QString previousSource = sourceLang_;
    suppressRestart_ = true;
    setSourceLang(targetLang_);
    suppressRestart_ = false;
    setTargetLang(previousSource);
}

void AppModel::noteLag(double seconds) {
    nextLineLag_ = seconds;
    const bool showingLag = status_.startsWith(StatusTexts::captionsBehindPrefix());
    if (seconds > lagShownSeconds) {
        // Only a calm status gives way: errors, an outage or a file problem say more.
        if (showingLag || status_ == listeningStatus())
            setStatus(StatusTexts::captionsBehind(static_cast<int>(std::lround(seconds))));
    } else if (showingLag) {
        setStatus(calmStatus());
    }
}

void AppModel::handlePair(const QString& src, const QString& dst, std::optional<int> speaker, bool mine) {
    lastLineLag_ = std::exchange(nextLineLag_, std::nullopt);
    const double now = env_.scheduler->now();
    const double spokenEnd = std::exchange(nextSpokenEnd_[mine], std::nullopt).value_or(now);
    const bool heardOnly = env_.heardTextOnly && env_.heardTextOnly();
    if (!heardOnly && PairFilter::isEcho(src, dst)) return;
    const EchoGuard::When when{spokenEnd, now};
    if (both_) {
        // The call heard again through the microphone is not the user speaking, whichever lands first.
        if (mine && echoGuard_.repeatsOther(src, when)) return;
        if (!mine) {
            echoGuard_.noteOther(src, when);
            dropEchoesOf(src, when);
        }
    }
    CaptionLine line{QUuid::createUuid(), src, heardOnly ? QString() : dst, mine ? std::nullopt : speaker, mine};
    // Spoken order: a line goes before the other side's lines whose speech ended after its own.
    std::size_t at = lineWhen_.size();
    if (both_)
        while (at > 0 && lineWhen_[at - 1].spokenEnd > spokenEnd) --at;
    double shown = std::max(0.0, now - recordingStart_);
    if (at < lineTimes_.size()) shown = std::min(shown, lineTimes_[at]);  // the subtitle times stay in order
    lines_.insert(static_cast<int>(at), line);
    lineTimes_.insert(lineTimes_.begin() + static_cast<std::ptrdiff_t>(at), shown);
    lineWhen_.insert(lineWhen_.begin() + static_cast<std::ptrdiff_t>(at), when);
    linesUnsaved_ = true;
    scheduleFileWrite();
    if (line.speaker) seenSpeakers_.insert(*line.speaker);
    setMultiSpeaker(seenSpeakers_.size() >= 2);
    emit lineAdded(line);
}

}  // namespace quelm

namespace quelm {

void AppModel::dropEchoesOf(const QString& src, const EchoGuard::When& when) {
    // Only the last lines can be near enough in time.
    constexpr std::size_t looked = 32;
    const std::size_t count = lines_.lines().size();
    for (std::size_t i = count; i-- > (count > looked ? count - looked : 0);) {
        const CaptionLine& line = lines_.lines()[i];
        if (!line.mine || !lineWhen_[i].near(when) || !EchoGuard::isEchoOf(line.src, src)) continue;
        const CaptionLine withdrawn = line;
        lines_.remove(static_cast<int>(i));
        lineTimes_.erase(lineTimes_.begin() + static_cast<std::ptrdiff_t>(i));
        lineWhen_.erase(lineWhen_.begin() + static_cast<std::ptrdiff_t>(i));
        emit lineWithdrawn(withdrawn);
    }
}

void AppModel::setSideInterim(bool mine, const QString& src, const QString& dst) {
    if (!both_) {
        setInterim(src, dst);
        return;
    }
    Side& side = sides_[mine];
    side.interimSrc = src;
    side.interimDst = dst;
    if (!src.isEmpty() || !dst.isEmpty())
        interimSide_ = mine;
    else if (interimSide_ == mine)
        interimSide_ = !mine;  // the other side, while it still speaks
    const Side& shown = sides_[interimSide_];
    const bool shownMine = interimSide_ && (!shown.interimSrc.isEmpty() || !shown.interimDst.isEmpty());
    const bool mineChanged = interimMine_ != shownMine;
    interimMine_ = shownMine;
    const QString before = interim_;
    setInterim(shown.interimSrc, shown.interimDst);
    if (mineChanged && before == interim_) emit interimChanged();
}

void AppModel::clearInterims() {
    for (Side& side : sides_) {
        side.interimSrc.clear();
        side.interimDst.clear();
    }
    interimSide_ = false;
    const bool mineChanged = std::exchange(interimMine_, false);
    const QString before = interim_;
    setInterim(QString(), QString());
    if (mineChanged && before == interim_) emit interimChanged();
}

void AppModel::setSideWorking(bool mine, bool busy) {
    sides_[mine].working = busy;
    setWorking(both_ ? sides_[0].working || sides_[1].working : busy);
}

}  // namespace quelm

namespace quelm {

std::shared_ptr<EchoCanceller> AppModel::echoCanceller() const {
    std::lock_guard g(echoLock_);
    return echoCanceller_;
}

void AppModel::setEchoCanceller(std::shared_ptr<EchoCanceller> canceller) {
    std::lock_guard g(echoLock_);
    echoCanceller_ = std::move(canceller);
}

}  // namespace quelm
