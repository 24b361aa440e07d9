#include "sessions/SessionServices.h"

#include "sessions/SessionDates.h"
#include "sessions/SystemDescription.h"

#include <QDesktopServices>

namespace quelm {

SessionServices::Config SessionServices::defaults() {
    Config config;
    config.version = QStringLiteral(QUELM_VERSION);
    config.build = QStringLiteral(QUELM_BUILD_NUMBER);
    if (config.version->isEmpty()) config.version.reset();
    if (config.build->isEmpty()) config.build.reset();
    return config;
}

SessionServices::SessionServices(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    if (config_.supportAddress.isEmpty()) {
        config_.supportAddress = qEnvironmentVariable("QUELM_SUPPORT_EMAIL");
        if (config_.supportAddress.isEmpty()) config_.supportAddress = QStringLiteral(QUELM_SUPPORT_EMAIL);
    }
    if (config_.systemDescription.isEmpty()) config_.systemDescription = SystemDescription::current();
    if (!config_.store) config_.store = std::make_shared<SavedSessionStore>(QString(), LanguageNames{}, nullptr);
}

QString SessionServices::dateText(const QDateTime& date) const {
    return SessionDates::mediumDateShortTime(date, config_.locale);
}

bool SessionServices::openUrl(const QUrl& url) const {
    return config_.openUrl ? config_.openUrl(url) : QDesktopServices::openUrl(url);
}

void SessionServices::sendReport(const QString& note, std::optional<QString> audio, std::optional<QString> transcript,
                                 std::function<void(bool ok)> done) const {
    if (!config_.sendReport) {
        if (done) done(false);
        return;
    }
    config_.sendReport(note, std::move(audio), std::move(transcript), std::move(done));
}

}  // namespace quelm
