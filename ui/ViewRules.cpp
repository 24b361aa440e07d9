/*
 * Decides, from plain model values, which form the slot under the last caption line takes, how
 * wide its placeholder is, whether the empty state shows, and whether and in which colour a
 * speaker is marked.
 */
#include "ui/ViewRules.h"

namespace quelm {

namespace {
// Undefined or null from QML, or a value that does not convert to an integer, means the line has
// no speaker.
std::optional<int> speakerNumber(const QVariant& speaker) {
    if (!speaker.isValid() || speaker.isNull()) return std::nullopt;
    bool ok = false;
    const int n = speaker.toInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}
}  // namespace

int ViewRules::previewForm(const QString& interim, bool working) {
    // The heard mark is itself non-empty text, so it must be tested before the emptiness check.
    if (interim == heardMark()) return HeardPlaceholder;
    if (!interim.isEmpty()) return PreviewText;
    if (working) return WorkingPlaceholder;
    return NoPreview;
}

int ViewRules::placeholderWidth(int form) {
    if (form == HeardPlaceholder) return heardPlaceholderWidth;
    if (form == WorkingPlaceholder) return workingPlaceholderWidth;
    return 0;
}

bool ViewRules::showsEmptyState(int lineCount, const QString& interim, bool working) {
    return lineCount == 0 && interim.isEmpty() && !working;
}

bool ViewRules::showsSpeakerDot(bool multiSpeaker, const QVariant& speaker) {
    const auto n = speakerNumber(speaker);
    return multiSpeaker && n && *n > 0;
}

int ViewRules::speakerColorIndex(const QVariant& speaker) {
    const auto n = speakerNumber(speaker);
    if (!n || *n <= 0) return 0;
    // Example: speakers 1 to 4 get indices 0 to 3, speaker 5 gets 0 again; zero, negatives and no
    // speaker also get 0.
    return (*n - 1) % 4;
}

}  // namespace quelm
