/*
 * Keeps the user's choice between the Quelm service and their own servers, loads it from QSettings
 * at start, and routes the ServiceSwitch to match after every change. apply validates a choice
 * given as a QVariantMap, stores keys through ServiceKeys and persists everything. applyForThisRun
 * changes only the running session. Plain http to a local host needs that host on a confirmed list
 * kept in settings; every other check goes through configProblem, and a successful change calls
 * route before emitting changed.
 */
#include "app/OwnServiceController.h"

#include "app/ServiceKeys.h"
#include "app/ServiceSwitch.h"

namespace quelm {

namespace {

const QString serviceKey = QStringLiteral("quelm.service");
const QString urlKey = QStringLiteral("quelm.service.url");
const QString modelKey = QStringLiteral("quelm.service.model");
const QString translateKey = QStringLiteral("quelm.service.translate");
const QString chatModelKey = QStringLiteral("quelm.service.chatModel");
const QString libreUrlKey = QStringLiteral("quelm.service.libreUrl");
const QString plainHostsKey = QStringLiteral("quelm.service.plainHttpHosts");

// A missing key reads as an empty string, and surrounding whitespace is dropped.
std::string text(const QSettings& s, const QString& key) { return s.value(key).toString().trimmed().toStdString(); }

}  // namespace

OwnServiceController::OwnServiceController(ServiceSwitch& serviceSwitch, ServiceKeys& keys,
                                           std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), switch_(serviceSwitch), keys_(keys), settings_(settings ? settings : std::make_shared<QSettings>()) {
    own_ = settings_->value(serviceKey).toString() == QLatin1String("own");
    config_.baseUrl = text(*settings_, urlKey);
    config_.model = text(*settings_, modelKey);
    // A missing or unknown kind name reads as none.
    config_.translate = parseTranslateKind(text(*settings_, translateKey)).value_or(TranslateKind::none);
    config_.chatModel = text(*settings_, chatModelKey);
    config_.libreUrl = text(*settings_, libreUrlKey);
    plainHosts_ = settings_->value(plainHostsKey).toStringList();
    // A saved choice that can no longer be used (edited by hand) falls back to the Quelm service.
    if (own_ && !unconfirmedPlainHosts(baseUrl(), translate(), libreUrl()).isEmpty()) own_ = false;
    // Plain http is passed as allowed here because the confirmed-host check on the line before has
    // already ruled on it.
    if (own_ && !configProblem(config_, true).empty()) own_ = false;
    route();
}

// This reports only whether a key is stored, not whether a server accepts it.
bool OwnServiceController::hasKey() const { return keys_.key(ServiceKeys::Which::transcription).has_value(); }
bool OwnServiceController::hasLibreKey() const { return keys_.key(ServiceKeys::Which::translation).has_value(); }

QStringList OwnServiceController::unconfirmedPlainHosts(const QString& base, const QString& translate,
                                                        const QString& libre) const {
    QStringList hosts;
    auto check = [&](const QString& url) {
        if (urlSafety(url.trimmed().toStdString()) != UrlSafety::plainLocal) return;
        const QString host = QString::fromStdString(urlHost(url.trimmed().toStdString()));
        if (!plainHosts_.contains(host) && !hosts.contains(host)) hosts << host;
    };
    check(base);
    if (translate == QLatin1String("libretranslate")) check(libre);
    return hosts;
}

// Returns a sentence for the user when the choice is rejected, with nothing stored or changed; an
// empty string means the choice was applied.
QString OwnServiceController::apply(const QVariantMap& choice) {
    const bool own = choice.value(QStringLiteral("own")).toBool();
    OwnServiceConfig config;
    config.baseUrl = choice.value(QStringLiteral("baseUrl")).toString().trimmed().toStdString();
    config.model = choice.value(QStringLiteral("model")).toString().trimmed().toStdString();
    // Unlike the other fields, the kind name is not trimmed before parsing.
    config.translate = parseTranslateKind(choice.value(QStringLiteral("translate")).toString().toStdString())
                           .value_or(TranslateKind::none);
    config.chatModel = choice.value(QStringLiteral("chatModel")).toString().trimmed().toStdString();
    config.libreUrl = choice.value(QStringLiteral("libreUrl")).toString().trimmed().toStdString();
    const bool allowPlain = choice.value(QStringLiteral("allowPlainHttp")).toBool();

    if (own) {
        const QStringList unconfirmed = unconfirmedPlainHosts(QString::fromStdString(config.baseUrl),
                                                              QString::fromStdString(translateKindName(config.translate)),
                                                              QString::fromStdString(config.libreUrl));
        // A single allowPlain flag confirms every listed host at once, and the message names all
        // of them.
        if (!unconfirmed.isEmpty() && !allowPlain)
            return QStringLiteral("Confirm plain http to ") + unconfirmed.join(QStringLiteral(", ")) + u'.';
        if (const std::string problem = configProblem(config, true); !problem.empty())
            return QString::fromStdString(problem);
        // Hosts join the confirmed list only after every check has passed.
        for (const QString& host : unconfirmed) plainHosts_ << host;
    }
    QString note;
    // A key is stored only when the choice carries one, even when switching to the Quelm service.
    // A failed store leaves the same note whichever key failed.
    if (choice.contains(QStringLiteral("key")) &&
        !keys_.store(ServiceKeys::Which::transcription, choice.value(QStringLiteral("key")).toString().toStdString()))
        note = QStringLiteral("No keyring answered, so the key is kept only until Quelm quits.");
    if (choice.contains(QStringLiteral("libreKey")) &&
        !keys_.store(ServiceKeys::Which::translation, choice.value(QStringLiteral("libreKey")).toString().toStdString()))
        note = QStringLiteral("No keyring answered, so the key is kept only until Quelm quits.");

    own_ = own;
    // Choosing the Quelm service keeps the last own configuration, both in memory and in settings,
    // so switching back finds it again.
    if (own) config_ = config;
    settings_->setValue(serviceKey, own ? QStringLiteral("own") : QStringLiteral("quelm"));
    if (own) {
        settings_->setValue(urlKey, QString::fromStdString(config_.baseUrl));
        settings_->setValue(modelKey, QString::fromStdString(config_.model));
        settings_->setValue(translateKey, translate());
        settings_->setValue(chatModelKey, QString::fromStdString(config_.chatModel));
        settings_->setValue(libreUrlKey, QString::fromStdString(config_.libreUrl));
        settings_->setValue(plainHostsKey, plainHosts_);
    }
    settings_->sync();
    // The note is replaced on every apply, so a note from an earlier failure is cleared.
    keyNote_ = note;
    route();
    emit changed();
    return {};
}

// Touches neither settings, keys nor the confirmed-host list; allowPlainHttp alone decides on
// plain http for this run.
QString OwnServiceController::applyForThisRun(bool own, const OwnServiceConfig& config, bool allowPlainHttp) {
    if (own) {
        if (const std::string problem = configProblem(config, allowPlainHttp); !problem.empty())
            return QString::fromStdString(problem);
        config_ = config;
    }
    own_ = own;
    route();
    emit changed();
    return {};
}

void OwnServiceController::route() {
    if (own_) switch_.useOwn(config_);
    else switch_.useQuelm();
}

}  // namespace quelm
