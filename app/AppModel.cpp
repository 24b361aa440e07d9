// Construction, settings and the observable fields.
#include "app/AppModel.h"

#include "app/DeploymentUrls.h"
#include "app/DispatchQueue.h"
#include "app/LanguageTable.h"
#include "app/SessionFiles.h"
#include "app/SessionWriter.h"
#include "app/SideInterleaver.h"
#include "app/StatusTexts.h"
#include "audio/EchoCanceller.h"
#include "engine/WindowTranslator.h"

#include <QVariantMap>

#include <algorithm>

namespace quelm {

namespace {

// Keys of the values this model keeps in its QSettings.
const QString langKey = QStringLiteral("quelm.lang");
const QString targetKey = QStringLiteral("quelm.target");
const QString inputKey = QStringLiteral("quelm.input");
const QString previewKey = QStringLiteral("quelm.preview");
const QString backendKey = QStringLiteral("quelm.backend");

// True unless a boolean is stored. Text settings files keep no types, so the
// words QSettings writes for a boolean count as one.
bool readFlag(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    // A value stored as a native bool is read directly.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == QLatin1String("false")) return false;
        if (v.toString() == QLatin1String("true")) return true;
    }
    // Absent keys and any other text, such as yes, count as true.
    return true;
}

QString readText(const QSettings& settings, const QString& key, const QString& fallback) {
    const QVariant v = settings.value(key);
    // A stored empty text is returned as it is; only a missing key gives the fallback.
    return v.isValid() ? v.toString() : fallback;
}

}  // namespace

AppModel::AppModel(ModelEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), alive_(std::make_shared<int>(0)) {
    // An injected settings object is used when given, else a default QSettings; every later read
    // and write goes through settings_.
    settings_ = env_.settings ? env_.settings : std::make_shared<QSettings>();
    showPreview_ = readFlag(*settings_, previewKey);
    look_ = std::make_unique<CaptionLook>(settings_);
    sourceLang_ = readText(*settings_, langKey, QStringLiteral("pt"));
    targetLang_ = readText(*settings_, targetKey, QStringLiteral("en"));
    // "mic" only as that exact text; a device or application by its identifier; anything else: system.
    if (settings_->value(inputKey).typeId() == QMetaType::QString)
        choice_ = InputChoice::parse(settings_->value(inputKey).toString().toStdString()).value_or(InputChoice::system());
    status_ = StatusTexts::welcome();
    backend_ = DeploymentUrls::serviceBaseUrl(settings_->value(backendKey)).toStdString();
    sessionsDir_ = env_.sessionsDir.isEmpty() ? SessionFiles::defaultFolder() : env_.sessionsDir;
    // A missing clock falls back to the wall clock.
    if (!env_.clock) env_.clock = [] { return QDateTime::currentDateTime(); };

    recordQueue_ = std::make_shared<DispatchQueue>("quelm.record");
    record_ = std::make_shared<RecordState>();
    // File reports come from the record queue's thread. They hop to the scheduler and reach
    // filesReported only while alive_ still exists, so a report queued during destruction is
    // dropped.
    record_->report = [this, scheduler = env_.scheduler, alive = std::weak_ptr<int>(alive_)](FileReport report) {
        scheduler->post([this, alive, report = std::move(report)] {
            if (alive.lock()) filesReported(report);
        });
    };

    // Both engines share the backend, token, scheduler and HTTP client; micEngine_ serves the
    // microphone side of a Both session.
    engine_ = std::make_shared<WindowTranslator>(backend_, env_.token, *env_.scheduler, *env_.http, env_.encoder,
                                                 env_.detectorFactory);
    engine_->setProfile(windowProfile);
    micEngine_ = std::make_shared<WindowTranslator>(backend_, env_.token, *env_.scheduler, *env_.http, env_.encoder,
                                                    env_.detectorFactory);
    micEngine_->setProfile(windowProfile);

    systemTap_ = std::move(env_.systemTap);
    micTap_ = std::move(env_.micTap);
    // tap_ starts as a non-owning pointer to the system tap.
    tap_ = systemTap_.get();
    for (AudioSource* source : {systemTap_.get(), micTap_.get()}) {
        if (!source) continue;
        // Chunks and stops are handled on the source's own thread; only events are posted to the
        // main thread, and they are dropped if the model is gone.
        source->onPCM = [this, source](std::string_view data) { handlePCM(source, data); };
        source->onStopped = [this, source](const std::string& reason) { captureStopped(source, reason); };
        source->onEvent = [this, source](SourceEvent event) { post([this, source, event] { sourceEvent(source, event); }); };
    }
    wireEngine(*engine_, false);
    wireEngine(*micEngine_, true);
    catalog_ = std::move(env_.catalog);
    // Catalog offers are copied into a posted task, and the catalog starts only after its callback
    // is set, so its first offer has a receiver.
    if (catalog_) {
        catalog_->onChanged = [this](const std::vector<InputEntry>& entries) {
            post([this, entries] { inputsArrived(entries); });
        };
        catalog_->start();
    }
}

AppModel::~AppModel() {
    if (catalog_) catalog_->stop();
    // After stop() returns no chunk is delivered, so handlePCM no longer runs.
    if (systemTap_) systemTap_->stop();
    if (micTap_) micTap_->stop();
    // Nothing queued for later may reach a half-destroyed model.
    alive_.reset();
    // An update request still recorded is cancelled through the HTTP client.
    if (updateRequest_) env_.http->cancel(updateRequest_);
    for (WindowTranslator* engine : {engine_.get(), micEngine_.get()}) {
        // An engine already finishing is completed at once; any other engine is stopped.
        if (engine->isFinishing())
            engine->completeFinish();
        else
            engine->stop();
    }
    // Quitting during a session keeps what was heard: the recording is completed
    // and the lines not yet in the transcript are written, as at a normal end.
    std::optional<std::vector<CaptionLine>> lines;
    // With nothing unsaved, or no lines, a null pointer is passed, so only the earlier parts'
    // texts are written.
    if (linesUnsaved_ && !lines_.isEmpty()) lines = lines_.lines();
    // lines is captured by reference, so the closure must run before the destructor returns.
    // Clearing report stops the shared record state from posting to this model afterwards.
    recordQueue_->sync([record = record_, &lines, times = &lineTimes_] {
        record->closeRecording();
        record->flushTexts(lines ? &*lines : nullptr, times);
        record->report = nullptr;
    });
}

// The weak copy of alive_ turns every task queued here into a no-op once the destructor has reset
// it.
void AppModel::post(std::function<void()> fn) {
    env_.scheduler->post([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

void AppModel::persist(const QString& key, const QVariant& value) {
    // sync writes each change to storage straight away rather than leaving it pending.
    settings_->setValue(key, value);
    settings_->sync();
}

void AppModel::setShowPreview(bool show) {
    // Persisted even when unchanged; the signal fires only on a real change.
    persist(previewKey, show);
    if (showPreview_ == show) return;
    showPreview_ = show;
    emit showPreviewChanged();
}

void AppModel::setSourceLang(const QString& code) {
    persist(langKey, code);
    if (sourceLang_ != code) {
        sourceLang_ = code;
        emit sourceLangChanged();
    }
    // The restart is skipped while suppressRestart_ is set; setTargetLang has no such check and
    // always calls restart.
    if (!suppressRestart_) restart();
}

void AppModel::setTargetLang(const QString& code) {
    persist(targetKey, code);
    if (targetLang_ != code) {
        targetLang_ = code;
        emit targetLangChanged();
    }
    restart();
}

void AppModel::setInputSource(InputSource input) {
    // Maps the enum to the default choice of that kind.
    setInputChoice(input == InputSource::both  ? InputChoice::both()
                   : input == InputSource::mic ? InputChoice::microphone()
                                               : InputChoice::system());
}

void AppModel::setInputChoice(const InputChoice& choice) {
    // Cleared first, so the first catalog offer no longer replaces an explicit choice with a
    // default.
    checkSavedChoice_ = false;
    // Persisted before the equality check, so choosing the current input again still writes it.
    persist(inputKey, QString::fromStdString(choice.id()));
    if (choice_ == choice) return;
    // The label is read before and after the change, so inputLabelChanged fires only when it
    // differs; going from system to mic, for example, keeps it empty.
    const QString label = inputLabel();
    choice_ = choice;
    emit inputSourceChanged();
    if (inputLabel() != label) emit inputLabelChanged();
    emit inputsChanged();  // an absent choice is listed only while chosen
}

void AppModel::setInputId(const QString& id) {
    // Text that parses to no choice selects the system default.
    setInputChoice(InputChoice::parse(id.toStdString()).value_or(InputChoice::system()));
}

QString AppModel::labelOf(const InputChoice& choice) const {
    // Searches the current offer in order; a choice that is not offered falls back to its own
    // name.
    for (const InputEntry& e : available_)
        if (e.choice == choice) return QString::fromStdString(e.label);
    return QString::fromStdString(choice.name);
}

QString AppModel::inputLabel() const { return choice_.isDefault() ? QString() : labelOf(choice_); }

QVariantList AppModel::inputsVariant() const {
    auto kindText = [](InputChoice::Kind kind) {
        switch (kind) {
        case InputChoice::Kind::output:
            return QStringLiteral("output");
        case InputChoice::Kind::mic:
            return QStringLiteral("mic");
        default:
            return QStringLiteral("app");
        }
    };
    std::vector<InputEntry> entries = available_;
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const InputEntry& e) { return e.choice == choice_; });
    if (!choice_.isDefault() && !listed) {
        // Kept in its group, so the mark stays where the user put it.
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const InputEntry& e) { return e.choice.kind > choice_.kind; });
        // The inserted entry uses the choice's name as its label and has an empty icon.
        entries.insert(at, InputEntry{choice_, choice_.name, {}});
    }
    QVariantList list;
    for (const InputEntry& e : entries) {
        QVariantMap entry;
        entry[QStringLiteral("id")] = QString::fromStdString(e.choice.id());
        entry[QStringLiteral("label")] = QString::fromStdString(e.label);
        entry[QStringLiteral("icon")] = QString::fromStdString(e.icon);
        entry[QStringLiteral("kind")] = kindText(e.choice.kind);
        list.append(entry);
    }
    return list;
}

void AppModel::inputsArrived(std::vector<InputEntry> entries) {
    // An identical offer changes nothing, unless the saved choice still awaits its check.
    if (entries == available_ && !checkSavedChoice_) return;
    const QString label = inputLabel();
    available_ = std::move(entries);
    if (checkSavedChoice_) {
        checkSavedChoice_ = false;
        // A saved device or application that is not there now: the default of its kind.
        const bool present = std::any_of(available_.begin(), available_.end(),
                                         [&](const InputEntry& e) { return e.choice == choice_; });
        // setInputChoice persists the default and clears checkSavedChoice_ again.
        if (!choice_.isDefault() && !present) setInputChoice(choice_.defaultOfKind());
    }
    if (inputLabel() != label) emit inputLabelChanged();
    emit inputsChanged();
}

QString AppModel::inputSourceText() const {
    // Outputs and applications fall through to system, as does the system default.
    switch (inputSource()) {
    case InputSource::mic:
        return QStringLiteral("mic");
    case InputSource::both:
        return QStringLiteral("both");
    case InputSource::system:
        break;
    }
    return QStringLiteral("system");
}

void AppModel::setInputSourceText(const QString& text) {
    // Any text other than mic or both selects system.
    setInputSource(text == QLatin1String("mic")    ? InputSource::mic
                   : text == QLatin1String("both") ? InputSource::both
                                                   : InputSource::system);
}

QVariant AppModel::updateVariant() const {
    // A null QVariant while no update is known.
    if (!update_) return QVariant();
    QVariantMap map;
    map[QStringLiteral("version")] = update_->version;
    map[QStringLiteral("build")] = update_->build;
    map[QStringLiteral("url")] = update_->url;
    map[QStringLiteral("dmg")] = update_->dmg;
    map[QStringLiteral("notes")] = update_->notes;
    return map;
}

QVariantList AppModel::languageTableVariant() const {
    QVariantList list;
    for (const auto& language : LanguageTable::sorted()) {
        QVariantMap entry;
        entry[QStringLiteral("code")] = language.code;
        entry[QStringLiteral("name")] = language.name;
        list.append(entry);
    }
    return list;
}

QString AppModel::languageName(const QString& code) const { return LanguageTable::name(code); }

QString AppModel::listeningStatus() const {
    // While a session runs the text names the source in use: the input setting
    // may have changed since, but it takes effect only at the next start.
    const InputChoice& heard = (running_ || startPending_) ? sessionChoice_ : choice_;
    // Cases are checked in order. Both shows sideNote_ once a running session has lost a side. An
    // application choice with waitingForApp_ set in a running session shows the waiting text. Any
    // other named input shows its label, and the two defaults show their own texts.
    if (heard.isBoth()) return (running_ && !sideNote_.isEmpty()) ? sideNote_ : StatusTexts::listeningBoth();
    if (heard.kind == InputChoice::Kind::application && waitingForApp_ && running_)
        return StatusTexts::waitingFor(labelOf(heard));
    if (!heard.isDefault()) return StatusTexts::listeningTo(labelOf(heard));
    return heard.isMicrophone() ? StatusTexts::listeningMic() : StatusTexts::listeningSystem();
}

void AppModel::setStatus(const QString& text) {
    // These setters return early on an unchanged value, so each signal fires only on a real
    // change.
    if (status_ == text) return;
    status_ = text;
    emit statusChanged();
}

void AppModel::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

void AppModel::setFinishing(bool value) {
    if (finishing_ == value) return;
    finishing_ = value;
    emit finishingChanged();
}

void AppModel::setWorking(bool value) {
    if (working_ == value) return;
    working_ = value;
    emit workingChanged();
}

void AppModel::setInterim(const QString& src, const QString& dst) {
    // Source and translation previews emit separate signals, so one may change without the other.
    if (interim_ != src) {
        interim_ = src;
        emit interimChanged();
    }
    if (interimDst_ != dst) {
        interimDst_ = dst;
        emit interimDstChanged();
    }
}

void AppModel::setMultiSpeaker(bool value) {
    if (multiSpeaker_ == value) return;
    multiSpeaker_ = value;
    emit multiSpeakerChanged();
}

void AppModel::setUpdate(std::optional<AvailableUpdate> value) {
    // Comparing the optionals matches both presence and value, so setting the same update twice
    // emits nothing.
    if (update_ == value) return;
    update_ = std::move(value);
    emit updateChanged();
}

}  // namespace quelm
