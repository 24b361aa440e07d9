#pragma once

#include <QLoggingCategory>

// Diagnostics of the program, off unless asked for with Qt's logging rules, for example
// QT_LOGGING_RULES="quelm.*=true" (warnings show either way). They never carry tokens,
// keys or caption text. quelm.account is the account library's own.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace quelm::LogCategories {

// Passes the engine's and the audio library's diagnostics to quelm.engine and quelm.audio.
void connectLibraries();

}  // namespace quelm::LogCategories
