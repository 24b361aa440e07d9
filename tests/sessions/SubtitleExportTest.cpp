/*
 * Tests SubtitleExport's SubRip and WebVTT output and SessionTimes' timing files. A local strict
 * parser reads the exported text back into numbered cues, and their stamps are turned into seconds
 * so numbering, text and times can be checked against the transcript text SessionFiles builds.
 * Other tests pin the exact text and escaping, millisecond rounding, how each cue's end is chosen,
 * the cleanup of text lines, and what SessionTimes round-trips and refuses.
 */
#include "sessions/SubtitleExport.h"

#include "app/SessionFiles.h"
#include "sessions/SessionTimes.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quelm;
using Format = SubtitleExport::Format;

namespace {

// Takes dst before src, the order the cue shows them, while TimedLine stores src first.
TimedLine line(const char* dst, const char* src, double start, std::optional<double> end = std::nullopt) {
    return {QString::fromUtf8(src), QString::fromUtf8(dst), start, end};
}

struct ParsedCue {
    int number = 0;
    QString start;
    QString end;
    QString text;
};

// Reads subtitles back the way a strict player would: blocks separated by one
// empty line, each a number, a timing line and at least one line of text.
std::vector<ParsedCue> parse(QString text, Format format) {
    std::vector<ParsedCue> cues;
    if (format == Format::vtt) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("WEBVTT\n\n")));
        // Drops the eight characters of "WEBVTT\n\n".
        text = text.mid(8);
    }
    // Every block, the last included, must be followed by a blank line.
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\n\n")));
    // Hours take two or more digits, so 100:00:00 still matches; SubRip puts a comma before the
    // milliseconds, WebVTT a dot.
    const QString stamp = format == Format::srt ? QStringLiteral("\\d{2,}:\\d{2}:\\d{2},\\d{3}")
                                                : QStringLiteral("\\d{2,}:\\d{2}:\\d{2}\\.\\d{3}");
    const QRegularExpression timing(QStringLiteral("^(%1) --> (%1)$").arg(stamp));
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList rows = block.split(u'\n');
        EXPECT_GE(rows.size(), 3) << block.toStdString();
        // After the failure is recorded, a short block is skipped so rows[1] is never read out of
        // range.
        if (rows.size() < 3) continue;
        const auto match = timing.match(rows[1]);
        EXPECT_TRUE(match.hasMatch()) << rows[1].toStdString();
        for (const QString& row : rows.mid(2)) EXPECT_FALSE(row.trimmed().isEmpty());
        // toInt yields 0 for a malformed number, which the numbering checks then catch.
        cues.push_back({rows[0].toInt(), match.captured(1), match.captured(2), rows.mid(2).join(u'\n')});
    }
    return cues;
}

// E.g. "01:02:03,004" gives 3600 + 120 + 3.004 = 3723.004.
double seconds(const QString& stamp) {
    const QStringList parts = QString(stamp).replace(u',', u'.').split(u':');
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

const std::vector<TimedLine> kSession = {
    line("Good morning", "Bom dia", 2.0),
    line("How are you?", "Tudo bem?", 4.5),
    line("Let's begin with the budget.", "Vamos começar pelo orçamento.", 20.0),
};

}  // namespace

// Each cue holds exactly the transcript's entry for its line, in order, numbered
// from 1, with well-formed times that never run backwards.
TEST(SubtitleExport, BothFormatsValidateAndMatchTheTranscript) {
    // Builds the same lines as shown captions so each cue's text can be compared with the matching
    // blank-line-separated transcript entry.
    std::vector<CaptionLine> shown;
    for (const TimedLine& l : kSession) shown.push_back({QUuid::createUuid(), l.src, l.dst, std::nullopt});
    const QStringList entries = SessionFiles::transcriptText(shown).split(QStringLiteral("\n\n"));

    for (Format format : {Format::srt, Format::vtt}) {
        SCOPED_TRACE(format == Format::srt ? "srt" : "vtt");
        const auto cues = parse(SubtitleExport::text(format, kSession), format);
        ASSERT_EQ(cues.size(), entries.size());
        for (std::size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].number, int(i) + 1);
            EXPECT_EQ(cues[i].text, entries[int(i)]);
            EXPECT_DOUBLE_EQ(seconds(cues[i].start), kSession[i].start);
            EXPECT_LT(seconds(cues[i].start), seconds(cues[i].end));
        }
    }
}

TEST(SubtitleExport, WritesTheExactSubRipAndWebVttText) {
    // The last cue ends by reading pace: "Fish & <chips>\nPeixe" is 20 characters, 20 / 15 = 1.333
    // s, so 3.25 becomes 4.583. The word joiner is not counted, or it would be 4.650.
    const std::vector<TimedLine> lines = {line("Good morning", "Bom dia", 1.5), line("Fish & <chips>", "Peixe", 3.25)};
    EXPECT_EQ(SubtitleExport::srt(lines).toStdString(),
              "1\n00:00:01,500 --> 00:00:03,250\nGood morning\nBom dia\n\n"
              "2\n00:00:03,250 --> 00:00:04,583\nFish & <\u2060chips>\nPeixe\n\n");
    // SubRip has no escape: an invisible word joiner after "<" keeps players from
    // reading a tag there. WebVTT reads "<" and "&" as markup, so they are escaped there.
    EXPECT_EQ(SubtitleExport::vtt(lines).toStdString(),
              "WEBVTT\n\n"
              "1\n00:00:01.500 --> 00:00:03.250\nGood morning\nBom dia\n\n"
              "2\n00:00:03.250 --> 00:00:04.583\nFish &amp; &lt;chips&gt;\nPeixe\n\n");
    // No lines give empty SubRip text, but WebVTT still writes its header.
    EXPECT_EQ(SubtitleExport::srt({}), QString());
    EXPECT_EQ(SubtitleExport::vtt({}), QStringLiteral("WEBVTT\n\n"));
}

// Times are rounded to the millisecond, 59.9996 carrying into the next minute; hours grow past two
// digits, and a negative time clamps to zero.
TEST(SubtitleExport, FormatsTimesToTheMillisecond) {
    const struct {
        double seconds;
        const char* srt;
        const char* vtt;
    } cases[] = {
        {0, "00:00:00,000", "00:00:00.000"},
        {1.2345, "00:00:01,235", "00:00:01.235"},
        {59.9996, "00:01:00,000", "00:01:00.000"},
        {3723.004, "01:02:03,004", "01:02:03.004"},
        {4 * 3600 + 0.5, "04:00:00,500", "04:00:00.500"},
        {100 * 3600, "100:00:00,000", "100:00:00.000"},
        {-3, "00:00:00,000", "00:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SubtitleExport::timestamp(c.seconds, Format::srt), QString::fromLatin1(c.srt));
        EXPECT_EQ(SubtitleExport::timestamp(c.seconds, Format::vtt), QString::fromLatin1(c.vtt));
    }
}

TEST(SubtitleExport, TimesEachCueFromItsLineAndTheNext) {
    const auto cues = SubtitleExport::cues({
        line("until the next line", "a", 10.0),
        line("held at most seven seconds", "b", 12.0),
        // Released together when the session stopped: each still gets a second.
        line("together one", "c", 40.0),
        line("together two", "d", 40.0),
        line("with its own end", "e", 41.0, 41.2),
        line("last, by reading pace", "f", 50.0),
    });
    ASSERT_EQ(cues.size(), 6u);
    EXPECT_DOUBLE_EQ(cues[0].end, 12.0);
    EXPECT_DOUBLE_EQ(cues[1].end, 19.0);
    EXPECT_DOUBLE_EQ(cues[2].end, 41.0);
    EXPECT_DOUBLE_EQ(cues[3].end, 41.0);
    EXPECT_DOUBLE_EQ(cues[4].end, 42.0);
    EXPECT_DOUBLE_EQ(cues[5].end, 50.0 + QStringLiteral("last, by reading pace\nf").size() / 15.0);
}

// Empty text lines are dropped, CRLF splits lines and outer spaces are trimmed; a line with no
// text at all gives no cue, and numbering stays consecutive, so the third line is cue 2.
TEST(SubtitleExport, KeepsTextLinesButNoEmptyOnesAndSkipsEmptyLines) {
    const auto cues = parse(SubtitleExport::srt({
                                line("First part\n\nsecond part", "  Primeira\r\nsegunda  ", 1),
                                line("", "", 2),
                                line("", "só a fala", 3),
                            }),
                            Format::srt);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, QStringLiteral("First part\nsecond part\nPrimeira\nsegunda"));
    EXPECT_EQ(cues[1].number, 2);
    EXPECT_EQ(cues[1].text, QStringLiteral("só a fala"));
}

// Quotes, line breaks and non-ASCII text survive; the start comes back at whole milliseconds
// (4.0004 as 4.0), and a missing end stays missing.
TEST(SessionTimes, RoundTripsTheLinesAndTheirTimes) {
    const std::vector<TimedLine> lines = {line("Good morning", "Bom dia", 1.25, 3.5),
                                          line("Line\nbreak \"quoted\"", "ünïcødé", 4.0004)};
    const auto back = SessionTimes::decode(SessionTimes::encode(lines));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0], lines[0]);
    EXPECT_EQ((*back)[1].dst, lines[1].dst);
    EXPECT_EQ((*back)[1].src, lines[1].src);
    EXPECT_DOUBLE_EQ((*back)[1].start, 4.0);
    EXPECT_FALSE((*back)[1].end);
}

// Refused: empty or non-object text, a missing version or version 2, missing lines, a line without
// start, dst or src, a negative or string start, a non-object line and truncated JSON; reading a
// missing file gives nothing too.
TEST(SessionTimes, RefusesWhatIsNotATimingFile) {
    for (const char* text : {
             "",
             "[]",
             "{\"lines\": []}",
             "{\"version\": 2, \"lines\": []}",
             "{\"version\": 1}",
             "{\"version\": 1, \"lines\": [{\"dst\": \"a\", \"src\": \"b\"}]}",
             "{\"version\": 1, \"lines\": [{\"start\": -1, \"dst\": \"a\", \"src\": \"b\"}]}",
             "{\"version\": 1, \"lines\": [{\"start\": \"1\", \"dst\": \"a\", \"src\": \"b\"}]}",
             "{\"version\": 1, \"lines\": [{\"start\": 1, \"src\": \"b\"}]}",
             "{\"version\": 1, \"lines\": [7]}",
             "{\"version\": 1, \"lines\": [{\"start\": 1, \"dst\": \"a\", \"src\": \"b\"}",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SessionTimes::decode(QByteArray(text)));
    }
    EXPECT_FALSE(SessionTimes::read(QStringLiteral("/nonexistent/quelm.times.json")));
}
