// The subtitles a session exports, read back by FFmpeg's SubRip and WebVTT readers:
// one cue per line, at its times, with its text intact.
#include "sessions/SubtitleExport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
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

// Every cue of a SubRip file as a player shows it: FFmpeg's SubRip decoder (as mpv
// and ffplay use it) turns the cue's markup into ASS; this is the ASS text with the
// invisible word joiners taken out and "\N" as a line break. Markup the decoder read
// as such stays in as ASS override tags ("{\b1}"), and tags it does not know are gone.
std::optional<std::vector<QString>> decodeSrt(const QString& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toUtf8().constData(), av_find_input_format("srt"), nullptr) < 0)
        return std::nullopt;
    std::optional<std::vector<QString>> shown;
    const AVCodec* codec = avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams == 1
                               ? avcodec_find_decoder(context->streams[0]->codecpar->codec_id)
                               : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, context->streams[0]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        shown.emplace();
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            AVSubtitle subtitle{};
            int got = 0;
            if (avcodec_decode_subtitle2(decoder, &subtitle, &got, packet) >= 0 && got && subtitle.num_rects == 1 &&
                subtitle.rects[0]->ass) {
                // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
                const QString event = QString::fromUtf8(subtitle.rects[0]->ass);
                shown->push_back(event.section(u',', 8).remove(QChar(0x2060)).replace(QStringLiteral("\\N"), QStringLiteral("\n")));
            } else {
                shown->push_back(QStringLiteral("(not decoded)"));
            }
            if (got) avsubtitle_free(&subtitle);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return shown;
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

// A caption may say anything, markup included: a player shows its characters, never
// bold type, and fetches or hides nothing.
TEST(SubtitleReadBack, PlayersShowAngleBracketsInSubRipAsText) {
    const std::vector<TimedLine> session = {
        line("<img src=\"http://127.0.0.1:9/x.png\">", "<b>x</b>", 1.0),
        line("a<b c> <font color=red>red</font>", "<i>so</i>, 3 > 2 < 5", 3.0),
        line("<<b>>, </b> and <br>", "<>", 5.0),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.srt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SubtitleExport::srt(session).toUtf8());
    file.close();

    const auto shown = decodeSrt(path);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), session.size());
    for (std::size_t i = 0; i < session.size(); ++i)
        EXPECT_EQ((*shown)[i].toStdString(), (session[i].dst + u'\n' + session[i].src).toStdString());
}
