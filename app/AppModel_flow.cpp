// The listening run: start, stop, restart, swap, audio and engine events.
#include "app/AppModel.h"

#include "app/LanguageTable.h"
#include "app/PairFilter.h"
#include "app/DispatchQueue.h"
#include "app/StatusTexts.h"
#include "engine/WindowTranslator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelm {

void AppModel::wireEngine() {
    auto& w = *engine_;
    w.onPair = [this](const std::string& src, const std::string& dst, std::optional<int> spk) {
        post([this, s = QString::fromStdString(src), d = QString::fromStdString(dst), spk] { handlePair(s, d, spk); });
    };
    w.onLag = [this](double seconds) { post([this, seconds] { noteLag(seconds); }); };
    w.onInterim = [this](const std::string& src, const std::string& dst) {
        post([this, s = QString::fromStdString(src), d = QString::fromStdString(dst)] { setInterim(s, d); });
    };
    w.onWorking = [this](bool busy) { post([this, busy] { setWorking(busy); }); };
    w.onError = [this](const std::string& message) {
        post([this, m = QString::fromStdString(message)] { setStatus(StatusTexts::error(m)); });
    };
    w.onService = [this](bool down) {
        post([this, down] { setStatus(down ? StatusTexts::serviceDown() : calmStatus()); });
    };
    w.onNoSpeech = [this] { post([this] { setStatus(StatusTexts::noSpeech()); }); };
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
    nextLineLag_.reset();
    lastLineLag_.reset();
    setInterim(QString(), QString());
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
    tap_ = choice_.isMicrophone() ? micTap_.get() : systemTap_.get();
    tap_->select(choice_);
    engine_->setProfile(choice_.isMicrophone() ? windowProfile : utteranceProfile);
    startPending_ = true;
    startWanted_ = true;
    launchStart();
}

void AppModel::launchStart() {
    // The account and the source answer on threads of their own, possibly after
    // the model is gone: these closures hold only the scheduler and a weak token.
    Scheduler* scheduler = env_.scheduler;
    std::weak_ptr<int> alive = alive_;
    AudioSource* source = tap_;
    auto startSource = [this, scheduler, alive, source] {
        if (!alive.lock()) return;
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
    engine_->start(source->sampleRate(), sourceLang_.toStdString(), targetLang_.toStdString());
    setRunning(true);
    setStatus(calmStatus());
}

void AppModel::handlePCM(std::string_view data) {
    engine_->feed(data);
    recordQueue_->async([record = record_, chunk = std::string(data)] { appendRecording(*record, chunk); });
}

void AppModel::stop() {
    if (!running_ || finishing_) return;
    setFinishing(true);
    setStatus(StatusTexts::finishing());
    // A restart still waiting for its source must not bring the session back.
    startWanted_ = false;
    tap_->stop();
    engine_->finish([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) post([this] { endSession(); });
    });
}

void AppModel::finishNow() {
    if (finishing_ && engine_->isFinishing()) engine_->completeFinish();
}

void AppModel::endSession() {
    if (!running_) return;
    startWanted_ = false;
    setFinishing(false);
    setRunning(false);
    setInterim(QString(), QString());
    closeRecording();
    writeTranscript();
    // A session whose files are not all written says so, rather than "stopped".
    // Speech given up at the finish stays told too.
    if (!status_.startsWith(StatusTexts::captureStoppedPrefix()) && !status_.startsWith(StatusTexts::speechLostPrefix()))
        setStatus(fileProblem_ ? StatusTexts::saveFailed(*fileProblem_) : StatusTexts::stopped());
    emit sessionEnded();
}

void AppModel::stopEngineNow() {
    if (engine_->isFinishing())
        engine_->completeFinish();
    else
        engine_->stop();
}

void AppModel::captureStopped(const std::string& message) {
    post([this, reason = QString::fromStdString(message)] {
        if (!running_ || finishing_) return;
        tap_->stop();
        stopEngineNow();
        // Set before the session ends, so "stopped" never shows in between.
        setStatus(StatusTexts::captureStopped(reason));
        endSession();
    });
}

void AppModel::sourceEvent(AudioSource* source, SourceEvent event) {
    if (!running_ || finishing_ || source != tap_) return;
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
    tap_->stop();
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

void AppModel::handlePair(const QString& src, const QString& dst, std::optional<int> speaker) {
    lastLineLag_ = std::exchange(nextLineLag_, std::nullopt);
    const bool heardOnly = env_.heardTextOnly && env_.heardTextOnly();
    if (!heardOnly && PairFilter::isEcho(src, dst)) return;
    CaptionLine line{QUuid::createUuid(), src, heardOnly ? QString() : dst, speaker};
    lines_.append(line);
    lineTimes_.push_back(std::max(0.0, env_.scheduler->now() - recordingStart_));
    linesUnsaved_ = true;
    scheduleFileWrite();
    if (speaker) seenSpeakers_.insert(*speaker);
    setMultiSpeaker(seenSpeakers_.size() >= 2);
    emit lineAdded(line);
}

}  // namespace quelm
