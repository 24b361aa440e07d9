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

bool EchoGuard::When::near(const When& other) const {
    return std::abs(spokenEnd - other.spokenEnd) <= windowSeconds || std::abs(landed - other.landed) <= windowSeconds;
}

void EchoGuard::noteOther(const QString& heard, When when) {
    others_.push_back(Heard{wordsOf(heard), when});
    while (others_.size() > keptLines) others_.pop_front();
}

bool EchoGuard::repeatsOther(const QString& heard, When when) const {
    const QStringList words = wordsOf(heard);
    for (const Heard& other : others_)
        if (other.when.near(when) && wordsEcho(words, other.words)) return true;
    return false;
}

}  // namespace quelm
