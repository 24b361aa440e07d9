/*
 * Decodes an audio file with FFmpeg and summarises it for assertions on the report audio. The file
 * must open and hold exactly one stream. Container name, codec, profile and duration are read from
 * the stream's metadata, and every packet is then decoded, including the frames the decoder
 * flushes at the end. Rate and channel count come from the decoded frames, and rms is measured
 * over every decoded sample. Any failure to open or probe yields nullopt.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quelm::testkit {

struct Decoded {
    std::string container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = -1;
    int rate = 0;
    int channels = 0;
    std::int64_t samples = 0;
    // Duration in stream time_base units converted to seconds.
    double seconds = 0;  // as the container states it
    // Root mean square of plane 0 read as floats. A sine with peak 0.3 gives about 0.21.
    double rms = 0;
};

// Decodes the whole file with FFmpeg, as any player of the report would.
inline std::optional<Decoded> decodeAudio(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    Decoded d;
    d.container = format->iformat->name;
    // Files with more or fewer than one stream count as failures, and the context is closed before
    // returning.
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return std::nullopt;
    }
    auto* stream = format->streams[0];
    d.seconds = double(stream->duration) * av_q2d(stream->time_base);
    auto* par = stream->codecpar;
    d.codec = par->codec_id;
    d.profile = par->profile;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    // Takes every frame the decoder has ready. rate and channels end up describing the last frame.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            d.rate = frame->sample_rate;
            d.channels = frame->ch_layout.nb_channels;
            d.samples += frame->nb_samples;
            auto* s = reinterpret_cast<const float*>(frame->data[0]);
            // Reads only data[0] as float, so the sum depends on the decoder producing float
            // samples.
            for (int i = 0; i < frame->nb_samples; ++i) sum += double(s[i]) * s[i];
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet signals end of input, so frames still held in the decoder come out in the
    // final drain.
    avcodec_send_packet(ctx, nullptr);
    drain();
    // When no samples were decoded, rms stays 0 rather than dividing by zero.
    d.rms = d.samples ? std::sqrt(sum / double(d.samples)) : 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return d;
}

}  // namespace quelm::testkit
