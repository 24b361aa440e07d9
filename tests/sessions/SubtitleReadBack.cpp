// The subtitles a session exports, read back by FFmpeg's SubRip and WebVTT readers:
// one cue per line, at its times, with its text intact.
#include "SubtitleExport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace quelm;
using Format = SubtitleExport::Format;

namespace {

struct Cue {
    double start = 0;
    double end = 0;
    QString text;
};

// Every cue of the file as the demuxer reads it; nothing when it cannot read the file.
std::optional<std::vector<Cue>> readCues(const QString& path, const char* formatName) {
    const AVInputFormat* format = av_find_input_format(formatName);
    AVFormatContext* context = nullptr;
    if (!format || avformat_open_input(&context, path.toUtf8().constData(), format, nullptr) < 0) return std::nullopt;
    std::vector<Cue> cues;
    bool ok = avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams == 1 &&
              context->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    AVPacket* packet = av_packet_alloc();
    const AVRational base = ok ? context->streams[0]->time_base : AVRational{1, 1000};
    while (ok && av_read_frame(context, packet) >= 0) {
        cues.push_back({packet->pts * av_q2d(base), (packet->pts + packet->duration) * av_q2d(base),
                        QString::fromUtf8(reinterpret_cast<const char*>(packet->data), packet->size).trimmed()});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    if (!ok) return std::nullopt;
    return cues;
}

TimedLine line(const char* dst, const char* src, double start, std::optional<double> end = std::nullopt) {
    return {QString::fromUtf8(src), QString::fromUtf8(dst), start, end};
}

}  // namespace

TEST(SubtitleReadBack, FfmpegReadsEveryCueAtItsTimesWithItsText) {
    const std::vector<TimedLine> session = {
        line("Good morning", "Bom dia", 2.0),
        line("How are you?", "Tudo bem?", 4.5, 6.25),
        line("Fish & chips, 3 > 2", "Peixe & batatas, 3 > 2", 20.0),
        line("Até já — see you", "Até já", 3723.5),
    };
    QTemporaryDir dir;
    for (Format format : {Format::srt, Format::vtt}) {
        const bool srt = format == Format::srt;
        SCOPED_TRACE(srt ? "srt" : "vtt");
        const QString path = dir.filePath(srt ? QStringLiteral("s.srt") : QStringLiteral("s.vtt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SubtitleExport::text(format, session).toUtf8());
        file.close();

        const auto cues = readCues(path, srt ? "srt" : "webvtt");
        ASSERT_TRUE(cues);
        ASSERT_EQ(cues->size(), session.size());
        for (std::size_t i = 0; i < session.size(); ++i) {
            const Cue& cue = (*cues)[i];
            EXPECT_NEAR(cue.start, session[i].start, 0.0005);
            EXPECT_GT(cue.end, cue.start);
            if (session[i].end) {
                EXPECT_NEAR(cue.end, *session[i].end, 0.0005);
            }
            // WebVTT escapes what it reads as markup; the reader hands the cue text over as written.
            QString text = cue.text;
            if (!srt)
                text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                    .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            EXPECT_EQ(text, session[i].dst + u'\n' + session[i].src);
        }
        // A cue ends when the next begins, so they follow one another in order.
        EXPECT_NEAR((*cues)[0].end, 4.5, 0.0005);
    }
}
