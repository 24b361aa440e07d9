#pragma once

#include "sessions/SavedSessionStore.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelm {

class Scheduler;

// What the sessions sheet and the report sheet need from the application: the
// session store, the main-thread scheduler, the report upload, the way URLs are
// opened and the facts the feedback mail carries. Made once by the application
// and handed to the sheets (their `services` property). Main thread.
class SessionServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the session services.")

public:
    // Sends one problem report (the account's sendReport); `done` runs on the
    // main thread with whether it succeeded.
    using ReportSender = std::function<void(const QString& note, std::optional<QString> audio,
                                            std::optional<QString> transcript, std::function<void(bool ok)> done)>;
    // Asks the desktop to open a URL; whether it could.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    struct Config {
        std::shared_ptr<SavedSessionStore> store;
        Scheduler* scheduler = nullptr;
        ReportSender sendReport;
        // Empty: QDesktopServices::openUrl.
        UrlOpener openUrl;
        // Empty: $QUELM_SUPPORT_EMAIL, else the built-in address.
        QString supportAddress;
        // The program's version and build; nothing shows "?" in the mail.
        std::optional<QString> version;
        std::optional<QString> build;
        // Empty: SystemDescription::current().
        QString systemDescription;
        QLocale locale;
    };

    // The program's compiled-in version, build number and support address.
    static Config defaults();

    explicit SessionServices(Config config, QObject* parent = nullptr);

    SavedSessionStore& store() const { return *config_.store; }
    Scheduler& scheduler() const { return *config_.scheduler; }
    const Config& config() const { return config_; }
    QString supportAddress() const { return config_.supportAddress; }

    // A session's date in the sheets' form (medium date, short time).
    QString dateText(const QDateTime& date) const;
    bool openUrl(const QUrl& url) const;
    void sendReport(const QString& note, std::optional<QString> audio, std::optional<QString> transcript,
                    std::function<void(bool ok)> done) const;

private:
    Config config_;
};

}  // namespace quelm
