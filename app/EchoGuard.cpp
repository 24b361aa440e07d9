#include "app/EchoGuard.h"

#include <QRegularExpression>

#include <cmath>

namespace quelm {

namespace {

// Enough to recognise an echo among recent lines; older ones are far outside the window anyway.
constexpr std::size_t keptLines = 32;
// The share of the microphone line's words that must appear in the other line.
constexpr double sharedWords = 0.6;
constexpr int fewestWordsForOverlap = 3;

}  // namespace

QStringList EchoGuard::wordsOf(const QString& text) {
    static const QRegularExpression notWord(QStringLiteral("[^\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toCaseFolded().split(notWord, Qt::SkipEmptyParts);
}

bool EchoGuard::wordsEcho(const QStringList& mine, const QStringList& other) {
    if (mine.isEmpty() || other.isEmpty()) return false;
    if (mine == other) return true;
    if (mine.size() < fewestWordsForOverlap) return false;
    int found = 0;
    for (const QString& word : mine)
        if (other.contains(word)) ++found;
    return found >= sharedWords * static_cast<double>(mine.size());
}

bool EchoGuard::isEchoOf(const QString& mine, const QString& other) {
    return wordsEcho(wordsOf(mine), wordsOf(other));
}

void EchoGuard::noteOther(const QString& heard, double spokenEnd) {
    others_.push_back(Heard{wordsOf(heard), spokenEnd});
    while (others_.size() > keptLines) others_.pop_front();
}

bool EchoGuard::repeatsOther(const QString& heard, double spokenEnd) const {
    const QStringList words = wordsOf(heard);
    for (const Heard& other : others_)
        if (std::abs(other.spokenEnd - spokenEnd) <= windowSeconds && wordsEcho(words, other.words)) return true;
    return false;
}

}  // namespace quelm
