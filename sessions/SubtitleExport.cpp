#include "sessions/SubtitleExport.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

// A text's own line breaks stay, but never as an empty line: in both formats an
// empty line ends the cue.
QStringList textLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2028|\u2029"));
    QStringList out;
    for (const QString& piece : text.split(breaks)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out << trimmed;
    }
    return out;
}

QString vttEscaped(QString text) {
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// SubRip has no escape: players read "<b>" as bold and drop "<img …>" or any other
// word in angle brackets. A word joiner (invisible, no break) after each "<" makes it
// no tag to FFmpeg's reader (mpv, ffplay) or VLC's, which then draw the "<" as text;
// "&lt;" would show as those four characters in FFmpeg.
QString srtEscaped(QString text) {
    text.replace(u'<', QStringLiteral("<\u2060"));
    return text;
}

double readingSeconds(const QString& text) { return text.size() / SubtitleExport::kCharactersPerSecond; }

}  // namespace

std::vector<SubtitleExport::Cue> SubtitleExport::cues(const std::vector<TimedLine>& lines) {
    std::vector<Cue> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TimedLine& line = lines[i];
        const QStringList text = textLines(line.dst) + textLines(line.src);
        if (text.isEmpty()) continue;
        Cue cue;
        cue.start = std::max(0.0, line.start);
        cue.text = text.join(u'\n');
        // Lines released together at the end of a session share one start: each
        // still gets a readable moment, overlapping the next (both formats allow it).
        if (line.end) {
            cue.end = std::max(*line.end, cue.start + kMinCueSeconds);
        } else {
            const double next = i + 1 < lines.size() ? lines[i + 1].start : cue.start + readingSeconds(cue.text);
            cue.end = std::clamp(next, cue.start + kMinCueSeconds, cue.start + kMaxCueSeconds);
        }
        out.push_back(std::move(cue));
    }
    return out;
}

QString SubtitleExport::timestamp(double seconds, Format format) {
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000.0));
    const long long ms = total % 1000;
    const long long s = total / 1000 % 60;
    const long long m = total / 60000 % 60;
    const long long h = total / 3600000;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(h, 2, 10, QChar(u'0'))
        .arg(m, 2, 10, QChar(u'0'))
        .arg(s, 2, 10, QChar(u'0'))
        .arg(format == Format::srt ? QStringLiteral(",") : QStringLiteral("."))
        .arg(ms, 3, 10, QChar(u'0'));
}

QString SubtitleExport::srt(const std::vector<TimedLine>& lines) {
    QString out;
    int number = 0;
    for (const Cue& cue : cues(lines)) {
        out += QString::number(++number) + u'\n' + timestamp(cue.start, Format::srt) + QStringLiteral(" --> ") +
               timestamp(cue.end, Format::srt) + u'\n' + srtEscaped(cue.text) + QStringLiteral("\n\n");
    }
    return out;
}

QString SubtitleExport::vtt(const std::vector<TimedLine>& lines) {
    QString out = QStringLiteral("WEBVTT\n\n");
    int number = 0;
    for (const Cue& cue : cues(lines)) {
        out += QString::number(++number) + u'\n' + timestamp(cue.start, Format::vtt) + QStringLiteral(" --> ") +
               timestamp(cue.end, Format::vtt) + u'\n' + vttEscaped(cue.text) + QStringLiteral("\n\n");
    }
    return out;
}

QString SubtitleExport::text(Format format, const std::vector<TimedLine>& lines) {
    return format == Format::srt ? srt(lines) : vtt(lines);
}

const QString& SubtitleExport::suffix(Format format) { return format == Format::srt ? kSrtSuffix : kVttSuffix; }

}  // namespace quelm
