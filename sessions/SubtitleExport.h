#pragma once

#include "sessions/TimedLine.h"

#include <QString>

#include <vector>

namespace quelm {

// A session's caption lines as subtitles, SubRip (.srt) or WebVTT (.vtt): one
// cue per line, numbered from 1, timed from when the line was shown, holding
// the translation and, under it, the heard text (the transcript's entry). What
// either format would read as markup is written so that players show it as text.
class SubtitleExport {
public:
    enum class Format { srt, vtt };

    struct Cue {
        double start = 0;
        double end = 0;
        QString text;  // one or more lines, no empty line
    };

    static inline const QString kSrtSuffix = QStringLiteral(".srt");
    static inline const QString kVttSuffix = QStringLiteral(".vtt");
    // A cue stays up at least this long, and at most this long past its start
    // when no end was recorded (a line said before a long pause is not left up).
    static constexpr double kMinCueSeconds = 1.0;
    static constexpr double kMaxCueSeconds = 7.0;
    // Reading pace for the last line, which no later line ends.
    static constexpr double kCharactersPerSecond = 15.0;

    // Cues for the lines, in their order. A line without a recorded end lasts
    // until the next line is shown, kept between the two limits above; lines with
    // no text at all are left out.
    static std::vector<Cue> cues(const std::vector<TimedLine>& lines);

    static QString srt(const std::vector<TimedLine>& lines);
    static QString vtt(const std::vector<TimedLine>& lines);
    static QString text(Format format, const std::vector<TimedLine>& lines);
    static const QString& suffix(Format format);

    // "HH:MM:SS,mmm" (SubRip) or "HH:MM:SS.mmm" (WebVTT); hours grow past 99.
    static QString timestamp(double seconds, Format format);
};

}  // namespace quelm
