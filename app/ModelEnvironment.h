#pragma once

#include "audio/AudioSource.h"
#include "audio/InputCatalog.h"
#include "engine/AudioEncoder.h"
#include "engine/HttpClient.h"
#include "engine/Scheduler.h"
#include "engine/SpeechDetector.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quelm {

// What a AppModel is built from: the main loop, the network, both audio sources
// and the account's token operations. The app passes the real ones, tests fakes.
struct ModelEnvironment {
    Scheduler* scheduler = nullptr;  // the main loop; outlives the model
    HttpClient* http = nullptr;      // translation requests and the update check; outlives the model
    std::unique_ptr<AudioSource> systemTap;  // owned by the model from here on
    std::unique_ptr<AudioSource> micTap;
    // What the sound server offers to listen to; null offers only the two defaults.
    std::unique_ptr<InputCatalog> catalog;
    // Reads the cached access token (any thread); nothing when none is cached.
    std::function<std::optional<std::string>()> token;
    // Refreshes the cached token, then calls its argument once (any thread). Never fails.
    std::function<void(std::function<void()> done)> refreshToken;
    // Where settings live; null means the application's own QSettings.
    std::shared_ptr<QSettings> settings;
    // Where session files go; empty means $QUELM_SESSIONS_DIR, else Documents/Quelm.
    QString sessionsDir;
    // Local wall-clock time for file names; null means the real clock.
    std::function<QDateTime()> clock;
    // AAC encoder for request bodies; null sends WAV.
    std::shared_ptr<AudioEncoder> encoder;
    SpeechDetectorFactory detectorFactory;
    // True while captions come without translation (the user's own server, set
    // to translate nothing): lines then keep the heard text alone.
    std::function<bool()> heardTextOnly;
};

}  // namespace quelm
