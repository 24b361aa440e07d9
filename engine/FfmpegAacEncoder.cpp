#include "engine/FfmpegAacEncoder.h"

#include "engine/Adts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quelm {

namespace {

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextFree>;

ContextPtr openContext(const AVCodec* codec) {
    ContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = FfmpegAacEncoder::kSampleRate;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->bit_rate = FfmpegAacEncoder::kBitRate;
    ctx->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// Moves every packet the encoder has ready into `out`; false on an encoder error
// or a packet too long for ADTS.
bool takePackets(AVCodecContext* ctx, AVPacket* packet, std::string& out) {
    for (;;) {
        int r = avcodec_receive_packet(ctx, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        auto header = adtsHeader(static_cast<std::size_t>(packet->size));
        if (header) {
            out.append(reinterpret_cast<const char*>(header->data()), header->size());
            out.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        }
        av_packet_unref(packet);
        if (!header) return false;
    }
}

}  // namespace

FfmpegAacEncoder::FfmpegAacEncoder() {
    // The encoder reports statistics at info level each time it closes, which is
    // once per request; keep library chatter off the terminal.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    });
    codec_ = avcodec_find_encoder_by_name("aac");
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

FfmpegAacEncoder::~FfmpegAacEncoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

std::optional<std::string> FfmpegAacEncoder::encodeAac(std::string_view pcm) {
    std::lock_guard lock(mutex_);
    if (!codec_ || !frame_ || !packet_) return std::nullopt;
    ContextPtr ctx = openContext(codec_);
    if (!ctx || ctx->frame_size <= 0) return std::nullopt;
    const int frameSize = ctx->frame_size;

    if (frameCapacity_ != frameSize) {
        av_frame_unref(frame_);
        frameCapacity_ = 0;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = kSampleRate;
        frame_->nb_samples = frameSize;
        if (av_channel_layout_copy(&frame_->ch_layout, &ctx->ch_layout) < 0) return std::nullopt;
        if (av_frame_get_buffer(frame_, 0) < 0) return std::nullopt;
        frameCapacity_ = frameSize;
    }

    const std::size_t samples = pcm.size() / 2;
    const auto* in = reinterpret_cast<const unsigned char*>(pcm.data());
    std::string out;
    // About 256 bytes per 1024-sample frame at 32 kbit/s; the rate control
    // overshoots by up to a fifth on busy audio, and each packet has its header.
    out.reserve((samples / static_cast<std::size_t>(frameSize) + 3) * 360);

    std::size_t done = 0;
    while (done < samples) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, samples - done));
        // The buffer is sized for a whole frame; a short last frame only lowers nb_samples.
        frame_->nb_samples = frameSize;
        if (av_frame_make_writable(frame_) < 0) return std::nullopt;
        auto* dst = reinterpret_cast<float*>(frame_->data[0]);
        const unsigned char* src = in + 2 * done;
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
            dst[i] = static_cast<float>(s) * (1.0f / 32768.0f);
        }
        frame_->nb_samples = n;
        frame_->pts = static_cast<std::int64_t>(done);
        if (avcodec_send_frame(ctx.get(), frame_) < 0) return std::nullopt;
        if (!takePackets(ctx.get(), packet_, out)) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    if (avcodec_send_frame(ctx.get(), nullptr) < 0) return std::nullopt;
    if (!takePackets(ctx.get(), packet_, out)) return std::nullopt;
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quelm
