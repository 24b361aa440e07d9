#pragma once

#include <QString>
#include <QStringList>

#include <deque>

namespace quelm {

// The last guard against the call heard twice in a "Both" session: with
// loudspeakers the microphone hears the other side too, and what the echo
// canceller leaves can come back as a line of the user's own. Such a line
// repeats words of a line the system side heard at about the same time.
// A line is placed by when its speech ended and when it landed (scheduler
// seconds): the speech end is not known for every line, and the two sides'
// engines land lines with different delays.
class EchoGuard {
public:
    // How far apart the speech of a line and its echo may end, or the two land.
    static constexpr double windowSeconds = 6.0;

    struct When {
        double spokenEnd = 0;
        double landed = 0;
        // Whether two lines are close enough in time for one to be the other's echo.
        bool near(const When& other) const;
    };

    // A line of the system side.
    void noteOther(const QString& heard, When when);
    // Whether a microphone line repeats a system line heard about the same time.
    bool repeatsOther(const QString& heard, When when) const;
    // Whether the microphone's `mine` says again what `other` says: the same words,
    // or (for three words or more) most of its words among the other's.
    static bool isEchoOf(const QString& mine, const QString& other);
    void clear() { others_.clear(); }

private:
    struct Heard {
        QStringList words;
        When when;
    };
    static QStringList wordsOf(const QString& text);
    static bool wordsEcho(const QStringList& mine, const QStringList& other);
    std::deque<Heard> others_;
};

}  // namespace quelm
