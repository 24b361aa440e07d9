#include "app/LogCategories.h"

#include "audio/AudioLog.h"
#include "engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "quelm.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAudio, "quelm.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "quelm.http", QtWarningMsg)

namespace quelm::LogCategories {

namespace {

QString text(std::string_view message) {
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

void toEngine(std::string_view message) { qCDebug(lcEngine).noquote() << text(message); }

void toAudio(std::string_view message) { qCDebug(lcAudio).noquote() << text(message); }

}  // namespace

void connectLibraries() {
    EngineLog::setWriter(&toEngine);
    AudioLog::setWriter(&toAudio);
}

}  // namespace quelm::LogCategories
