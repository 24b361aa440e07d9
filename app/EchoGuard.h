#pragma once

#include <QString>
#include <QStringList>

#include <deque>

namespace quelm {

// The last guard against the call heard twice in a "Both" session: with
// loudspeakers the microphone hears the other side too, and what the echo
// canceller leaves can come back as a line of the user's own. Such a line
// repeats words of a line the system side heard at about the same time.
// Times are the ends of the lines' speech, in scheduler seconds.
class EchoGuard {
public:
    // How far apart the speech of a line and its echo may end.
    static constexpr double windowSeconds = 6.0;

    // A line of the system side whose speech ended at `spokenEnd`.
    void noteOther(const QString& heard, double spokenEnd);
    // Whether a microphone line whose speech ended at `spokenEnd` repeats a system line.
    bool repeatsOther(const QString& heard, double spokenEnd) const;
    // Whether the microphone's `mine` says again what `other` says: the same words,
    // or (for three words or more) most of its words among the other's.
    static bool isEchoOf(const QString& mine, const QString& other);
    void clear() { others_.clear(); }

private:
    struct Heard {
        QStringList words;
        double spokenEnd = 0;
    };
    static QStringList wordsOf(const QString& text);
    static bool wordsEcho(const QStringList& mine, const QStringList& other);
    std::deque<Heard> others_;
};

}  // namespace quelm
