/*
 * Picks the app's shown strings for the input, pin and start controls, the empty caption view and
 * the update notice from plain state values. Each input-dependent text treats only "mic" as the
 * microphone; any other value gets the computer-audio wording, and "both" is singled out only in
 * the name, detail and help texts.
 */
#include "ui/UiTexts.h"

namespace quelm {

namespace {
bool isMic(const QString& input) { return input == QLatin1String("mic"); }
}  // namespace

QString UiTexts::inputName(const QString& input) {
    if (input == QLatin1String("both")) return QStringLiteral("Both");
    return isMic(input) ? QStringLiteral("Microphone") : QStringLiteral("This computer's audio");
}

QString UiTexts::inputIcon(const QString& input) {
    // "both" gets the laptop icon, since only "mic" picks the microphone icon.
    return isMic(input) ? QStringLiteral("mic") : QStringLiteral("laptop");
}

QString UiTexts::inputDetail(const QString& input) {
    return input == QLatin1String("both") ? QStringLiteral("This computer's audio and the microphone, your lines marked")
                                          : QString();
}

// Order matters: a running session ignores input and label, and for "both" the label is ignored in
// favour of the detail text, so a chosen device name never shows there.
QString UiTexts::inputHelp(bool running, const QString& input, const QString& label) {
    if (running) return QStringLiteral("Stop to change what Quelm listens through");
    if (input == QLatin1String("both")) return QStringLiteral("Listening through: ") + inputDetail(input);
    // Example: input "mic" with an empty label gives "Listening through: Microphone"; a non-empty
    // label replaces the name.
    return QStringLiteral("Listening through: ") + (label.isEmpty() ? inputName(input) : label);
}

QString UiTexts::pinHelp(bool pinned) {
    return pinned ? QStringLiteral("Stop floating above other windows")
                  : QStringLiteral("Float above other windows — handy during calls");
}

QString UiTexts::pinIcon(bool pinned) { return pinned ? QStringLiteral("pin-filled") : QStringLiteral("pin"); }

QString UiTexts::emptyTitle(const QString& input) {
    return isMic(input) ? QStringLiteral("Let someone talk.") : QStringLiteral("Play anything with a voice.");
}

QString UiTexts::emptyBody(const QString& input) {
    return isMic(input) ? QStringLiteral("Quelm hears the room through this computer's microphone.")
                        : QStringLiteral("A meeting, a call, a video — Quelm hears this computer's audio,\n"
                                         "even with headphones on.");
}

QString UiTexts::hintBeforeIcon(const QString& input) {
    return isMic(input) ? QStringLiteral("To listen to what this computer plays instead, click")
                        : QStringLiteral("To listen to the room instead, click");
}

// The icon of the other input: the hint points at the choice that switches to it.
QString UiTexts::hintIcon(const QString& input) {
    return isMic(input) ? QStringLiteral("laptop") : QStringLiteral("mic");
}

// Finishing is checked first, so a session still running while it finishes shows "Finishing…"
// rather than "Stop".
QString UiTexts::startLabel(bool running, bool finishing) {
    if (finishing) return QStringLiteral("Finishing…");
    if (running) return QStringLiteral("Stop");
    return QStringLiteral("Start listening");
}

// Example: version "1.4" and build 210 give "Quelm 1.4 (210) is out."
QString UiTexts::updateTitle(const QString& version, qlonglong build) {
    return QStringLiteral("Quelm ") + version + QStringLiteral(" (") + QString::number(build) +
           QStringLiteral(") is out.");
}

}  // namespace quelm
