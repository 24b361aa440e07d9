#pragma once

#include "app/OwnServiceConfig.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace quelm {

class ServiceKeys;
class ServiceSwitch;

// The "Service" setting: the Quelm translation service (with sign-in) or the
// user's own servers. Reads and writes its settings (never a key: keys go to
// ServiceKeys), and points the ServiceSwitch at the chosen service. Main thread.
//
// Settings: "quelm.service" ("quelm" or "own"), "quelm.service.url",
// ".model", ".translate" ("chat", "libretranslate", "none"), ".chatModel",
// ".libreUrl", and ".plainHttpHosts", the local hosts the user allowed plain http to.
class OwnServiceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ownChosen READ ownChosen NOTIFY changed)
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QString translate READ translate NOTIFY changed)
    Q_PROPERTY(QString chatModel READ chatModel NOTIFY changed)
    Q_PROPERTY(QString libreUrl READ libreUrl NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(bool hasLibreKey READ hasLibreKey NOTIFY changed)
    // Set when a key could not go to the keyring and is kept only while Quelm runs.
    Q_PROPERTY(QString keyNote READ keyNote NOTIFY changed)

public:
    OwnServiceController(ServiceSwitch& serviceSwitch, ServiceKeys& keys, std::shared_ptr<QSettings> settings,
                         QObject* parent = nullptr);

    bool ownChosen() const { return own_; }
    QString baseUrl() const { return QString::fromStdString(config_.baseUrl); }
    QString model() const { return QString::fromStdString(config_.model); }
    QString translate() const { return QString::fromStdString(translateKindName(config_.translate)); }
    QString chatModel() const { return QString::fromStdString(config_.chatModel); }
    QString libreUrl() const { return QString::fromStdString(config_.libreUrl); }
    bool hasKey() const;
    bool hasLibreKey() const;
    QString keyNote() const { return keyNote_; }
    // Captions in the heard language only: lines keep their heard text and no translation.
    bool heardTextOnly() const { return own_ && config_.translate == TranslateKind::none; }
    const OwnServiceConfig& config() const { return config_; }

    // The hosts among the given addresses that would go over plain http without the user's leave yet.
    Q_INVOKABLE QStringList unconfirmedPlainHosts(const QString& baseUrl, const QString& translate,
                                                  const QString& libreUrl) const;
    // Applies a choice from the settings sheet: "own" (bool), "baseUrl", "model",
    // "translate", "chatModel", "libreUrl", "key" and "libreKey" (absent: unchanged;
    // empty: forget), "allowPlainHttp" (bool: the user confirmed plain http to the local hosts).
    // Returns what is wrong, for the sheet to show; empty when applied.
    Q_INVOKABLE QString apply(const QVariantMap& choice);
    // The headless run's choice, for this run only (nothing is written).
    QString applyForThisRun(bool own, const OwnServiceConfig& config, bool allowPlainHttp);

signals:
    void changed();

private:
    void route();

    ServiceSwitch& switch_;
    ServiceKeys& keys_;
    std::shared_ptr<QSettings> settings_;
    bool own_ = false;
    OwnServiceConfig config_;
    QStringList plainHosts_;
    QString keyNote_;
};

}  // namespace quelm
