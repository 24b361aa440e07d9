#pragma once

#include "app/FileProblem.h"

#include <QString>

namespace quelm {

// The one-line status texts of the main window, exactly as shown.
namespace StatusTexts {

inline QString welcome() { return QStringLiteral("Press Start, then play any meeting or video."); }
inline QString starting() { return QStringLiteral("starting…"); }
inline QString listeningSystem() { return QStringLiteral("listening to this computer's audio"); }
inline QString listeningMic() { return QStringLiteral("listening to the microphone"); }
inline QString systemStartFailed() {
    return QStringLiteral(
        "Couldn't capture audio. Check that the sound server (PipeWire or PulseAudio) is running and an output "
        "device is present, then press Start again.");
}
inline QString micStartFailed() {
    return QStringLiteral(
        "Couldn't open the microphone. Check that one is connected and allowed in your sound settings, then press "
        "Start again.");
}
inline QString listeningBoth() { return QStringLiteral("listening to this computer's audio and the microphone"); }
// In a "Both" session one side stopped (or never started) and the other goes on.
inline QString sideStopped(bool microphone, const QString& reason) {
    return (microphone ? QStringLiteral("the microphone stopped") : QStringLiteral("this computer's audio stopped")) +
           (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')') + QStringLiteral(" — still ") +
           (microphone ? listeningSystem() : listeningMic());
}
// A chosen output, microphone or application, by its label.
inline QString listeningTo(const QString& label) { return QStringLiteral("listening to ") + label; }
inline QString waitingFor(const QString& application) {
    return QStringLiteral("waiting for ") + application + QStringLiteral(" to play sound");
}
// The chosen device is missing; the default of its kind is heard instead.
inline QString fellBack(const QString& label, bool microphone) {
    return label + QStringLiteral(" isn't available — ") + (microphone ? listeningMic() : listeningSystem());
}
inline QString finishing() { return QStringLiteral("finishing…"); }
inline QString stopped() { return QStringLiteral("stopped"); }
// Prefix that marks a session ended by its audio source; "stopped" never replaces it.
inline QString captureStoppedPrefix() { return QStringLiteral("audio capture"); }
inline QString captureStopped(const QString& reason) { return QStringLiteral("audio capture stopped: ") + reason; }
inline QString error(const QString& message) { return QStringLiteral("error: ") + message; }
inline QString serviceDown() { return QStringLiteral("translation service is down — retrying…"); }
inline QString noSpeech() { return QStringLiteral("hearing sound, but no clear speech"); }
// Prefix of the speech-lost text; "stopped" never replaces it.
inline QString speechLostPrefix() { return QStringLiteral("couldn't translate "); }
// Speech given up because the service did not answer in time (whole seconds, at least 1).
inline QString speechLost(double seconds) {
    const int whole = seconds < 1.0 ? 1 : static_cast<int>(seconds + 0.999);
    return speechLostPrefix() + QString::number(whole) +
           QStringLiteral(" s of speech — the translation service did not answer in time");
}
// Prefix of the captions-behind text; a line landing in time clears it.
inline QString captionsBehindPrefix() { return QStringLiteral("captions "); }
// The newest line landed this long after its speech ended (whole seconds).
inline QString captionsBehind(int seconds) {
    return captionsBehindPrefix() + QString::number(seconds) + QStringLiteral(" s behind");
}
inline QString heardOther(const QString& languageName) {
    return QStringLiteral("hearing ") + languageName + QStringLiteral(" — check the source language");
}

// A session's files cannot be written; captions go on.
inline QString saveFailed(const FileProblem& problem) {
    const QString prefix = QStringLiteral("Can't save this session: ");
    switch (problem.kind) {
    case FileProblem::Kind::folderNotCreatable:
        return prefix + QStringLiteral("the folder ") + problem.path + QStringLiteral(" can't be created.");
    case FileProblem::Kind::notWritable:
        return prefix + QStringLiteral("the folder ") + problem.path + QStringLiteral(" isn't writable.");
    case FileProblem::Kind::diskFull:
        return prefix + QStringLiteral("the disk is full.");
    case FileProblem::Kind::other:
        break;
    }
    return prefix + problem.detail + u'.';
}

}  // namespace StatusTexts

}  // namespace quelm
