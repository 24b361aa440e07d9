#pragma once

#include "audio/AudioSource.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quelm {

// The command line of a terminal session (`quelm --headless` or `quelm listen`).
struct HeadlessOptions {
    // Unset fields keep the saved settings.
    std::optional<InputChoice> input;  // --input system|mic|output:NAME|mic:NAME|app:NAME
    QString file;        // --input file:PATH, listened to instead of a device
    double fileSpeed = 1.0;  // --speed: how fast the file plays (1 = real time)
    std::optional<QString> source;
    std::optional<QString> target;
    std::optional<double> durationSec;
    // --service own|quelm and the own servers (unset: the saved choice). Keys never
    // come from the command line: QUELM_SERVICE_KEY / QUELM_TRANSLATE_KEY or the keyring.
    std::optional<QString> service;
    QString serviceUrl;
    QString serviceModel;
    std::optional<QString> translate;  // chat, libretranslate or none
    QString translateModel;            // the chat model
    QString translateUrl;              // the LibreTranslate server
    bool allowHttp = false;            // plain http to a local address, confirmed
    bool help = false;
    bool listLanguages = false;
    bool listInputs = false;
    bool showLag = false;  // --show-lag: each caption with how far behind its speech it landed

    // Parses the arguments after the program name; "--headless" and "listen" are
    // skipped. On a mistake, `error` holds a one-line message for the user.
    static HeadlessOptions parse(const QStringList& args, QString* error);
    static QString usage();
};

}  // namespace quelm
