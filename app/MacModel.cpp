// Construction, settings and the observable fields.
#include "MacModel.h"

#include "DeploymentUrls.h"
#include "LanguageTable.h"
#include "DispatchQueue.h"
#include "SessionFiles.h"
#include "SessionWriter.h"
#include "StatusTexts.h"
#include "WindowTranslator.h"

#include <QVariantMap>

namespace quelm {

namespace {

const QString langKey = QStringLiteral("quelm.mac.lang");
const QString targetKey = QStringLiteral("quelm.mac.target");
const QString inputKey = QStringLiteral("quelm.mac.input");
const QString previewKey = QStringLiteral("quelm.mac.preview");
const QString backendKey = QStringLiteral("quelm.mac.backend");

// True unless a boolean is stored. Text settings files keep no types, so the
// words QSettings writes for a boolean count as one.
bool readFlag(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == QLatin1String("false")) return false;
        if (v.toString() == QLatin1String("true")) return true;
    }
    return true;
}

QString readText(const QSettings& settings, const QString& key, const QString& fallback) {
    const QVariant v = settings.value(key);
    return v.isValid() ? v.toString() : fallback;
}

}  // namespace

MacModel::MacModel(ModelEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), alive_(std::make_shared<int>(0)) {
    settings_ = env_.settings ? env_.settings : std::make_shared<QSettings>();
    showPreview_ = readFlag(*settings_, previewKey);
    look_ = std::make_unique<CaptionLook>(settings_);
    sourceLang_ = readText(*settings_, langKey, QStringLiteral("pt"));
    targetLang_ = readText(*settings_, targetKey, QStringLiteral("en"));
    inputSource_ = settings_->value(inputKey).toString() == QLatin1String("mic") &&
                           settings_->value(inputKey).typeId() == QMetaType::QString
                       ? InputSource::mic
                       : InputSource::system;
    status_ = StatusTexts::welcome();
    backend_ = DeploymentUrls::serviceBaseUrl(settings_->value(backendKey)).toStdString();
    sessionsDir_ = env_.sessionsDir.isEmpty() ? SessionFiles::defaultFolder() : env_.sessionsDir;
    if (!env_.clock) env_.clock = [] { return QDateTime::currentDateTime(); };

    recordQueue_ = std::make_shared<DispatchQueue>("quelm.mac.record");
    record_ = std::make_shared<RecordState>();
    record_->report = [this, scheduler = env_.scheduler, alive = std::weak_ptr<int>(alive_)](FileReport report) {
        scheduler->post([this, alive, report = std::move(report)] {
            if (alive.lock()) filesReported(report);
        });
    };

    window_ = std::make_shared<WindowTranslator>(backend_, env_.token, *env_.scheduler, *env_.http, env_.encoder,
                                                 env_.detectorFactory);
    window_->setProfile(windowProfile);

    systemTap_ = std::move(env_.systemTap);
    micTap_ = std::move(env_.micTap);
    tap_ = systemTap_.get();
    for (AudioSource* source : {systemTap_.get(), micTap_.get()}) {
        if (!source) continue;
        source->onPCM = [this](std::string_view data) { handlePCM(data); };
        source->onStopped = [this](const std::string& reason) { captureStopped(reason); };
    }
    wireEngine();
}

MacModel::~MacModel() {
    // After stop() returns no chunk is delivered, so handlePCM no longer runs.
    if (systemTap_) systemTap_->stop();
    if (micTap_) micTap_->stop();
    // Nothing queued for later may reach a half-destroyed model.
    alive_.reset();
    if (updateRequest_) env_.http->cancel(updateRequest_);
    if (window_->isFinishing())
        window_->completeFinish();
    else
        window_->stop();
    // Quitting during a session keeps what was heard: the recording is completed
    // and the lines not yet in the transcript are written, as at a normal end.
    std::optional<std::vector<MacLine>> lines;
    if (linesUnsaved_ && !lines_.isEmpty()) lines = lines_.lines();
    recordQueue_->sync([record = record_, &lines, times = &lineTimes_] {
        if (record->files) record->files->closeRecording();
        record->flushTexts(lines ? &*lines : nullptr, times);
        record->report = nullptr;
    });
}

void MacModel::post(std::function<void()> fn) {
    env_.scheduler->post([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

void MacModel::persist(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void MacModel::setShowPreview(bool show) {
    persist(previewKey, show);
    if (showPreview_ == show) return;
    showPreview_ = show;
    emit showPreviewChanged();
}

void MacModel::setSourceLang(const QString& code) {
    persist(langKey, code);
    if (sourceLang_ != code) {
        sourceLang_ = code;
        emit sourceLangChanged();
    }
    if (!suppressRestart_) restart();
}

void MacModel::setTargetLang(const QString& code) {
    persist(targetKey, code);
    if (targetLang_ != code) {
        targetLang_ = code;
        emit targetLangChanged();
    }
    restart();
}

void MacModel::setInputSource(InputSource input) {
    persist(inputKey, input == InputSource::mic ? QStringLiteral("mic") : QStringLiteral("system"));
    if (inputSource_ == input) return;
    inputSource_ = input;
    emit inputSourceChanged();
}

QString MacModel::inputSourceText() const {
    return inputSource_ == InputSource::mic ? QStringLiteral("mic") : QStringLiteral("system");
}

void MacModel::setInputSourceText(const QString& text) {
    setInputSource(text == QLatin1String("mic") ? InputSource::mic : InputSource::system);
}

QVariant MacModel::updateVariant() const {
    if (!update_) return QVariant();
    QVariantMap map;
    map[QStringLiteral("version")] = update_->version;
    map[QStringLiteral("build")] = update_->build;
    map[QStringLiteral("url")] = update_->url;
    map[QStringLiteral("dmg")] = update_->dmg;
    map[QStringLiteral("notes")] = update_->notes;
    return map;
}

QVariantList MacModel::languageTableVariant() const {
    QVariantList list;
    for (const auto& language : LanguageTable::sorted()) {
        QVariantMap entry;
        entry[QStringLiteral("code")] = language.code;
        entry[QStringLiteral("name")] = language.name;
        list.append(entry);
    }
    return list;
}

QString MacModel::languageName(const QString& code) const { return LanguageTable::name(code); }

QString MacModel::listeningStatus() const {
    // While a session runs the text names the source in use: the input setting
    // may have changed since, but it takes effect only at the next start.
    const bool mic = (running_ || startPending_) ? tap_ == micTap_.get() : inputSource_ == InputSource::mic;
    return mic ? StatusTexts::listeningMic() : StatusTexts::listeningSystem();
}

void MacModel::setStatus(const QString& text) {
    if (status_ == text) return;
    status_ = text;
    emit statusChanged();
}

void MacModel::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

void MacModel::setFinishing(bool value) {
    if (finishing_ == value) return;
    finishing_ = value;
    emit finishingChanged();
}

void MacModel::setWorking(bool value) {
    if (working_ == value) return;
    working_ = value;
    emit workingChanged();
}

void MacModel::setInterim(const QString& src, const QString& dst) {
    if (interim_ != src) {
        interim_ = src;
        emit interimChanged();
    }
    if (interimDst_ != dst) {
        interimDst_ = dst;
        emit interimDstChanged();
    }
}

void MacModel::setMultiSpeaker(bool value) {
    if (multiSpeaker_ == value) return;
    multiSpeaker_ = value;
    emit multiSpeakerChanged();
}

void MacModel::setUpdate(std::optional<AvailableUpdate> value) {
    if (update_ == value) return;
    update_ = std::move(value);
    emit updateChanged();
}

}  // namespace quelm
