#pragma once

#include <QString>

namespace quelm {

// Decides which translated pairs are worth a caption line.
namespace PairFilter {

// The text lower-cased, keeping only letters, marks and digits of any script.
QString comparisonKey(const QString& text);
// True when the translation only repeats the heard text (case, spaces and
// punctuation aside), including when both hold no letters or digits at all.
bool isEcho(const QString& src, const QString& dst);

}  // namespace PairFilter

}  // namespace quelm
