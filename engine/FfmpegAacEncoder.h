#pragma once

#include "engine/AudioEncoder.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct AVCodec;
struct AVFrame;
struct AVPacket;

namespace quelm {

// AAC-LC at 16 kHz mono, 32 kbit/s, through FFmpeg's native `aac` encoder; the
// body is the encoder's packets, each behind its own ADTS header.
//
// Each call is an independent stream: FFmpeg's AAC encoder cannot be flushed and
// reused after draining, so a codec context is opened per call (about 0.1 ms,
// well under 1 % of encoding 25 s); the frame and packet are kept between calls.
// Calls are serialised by a mutex, so one encoder may be shared between threads;
// the engine uses it on the main thread only.
class FfmpegAacEncoder final : public AudioEncoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kBitRate = 32000;

    FfmpegAacEncoder();
    ~FfmpegAacEncoder() override;
    FfmpegAacEncoder(const FfmpegAacEncoder&) = delete;
    FfmpegAacEncoder& operator=(const FfmpegAacEncoder&) = delete;

    std::optional<std::string> encode(const std::string& pcm) override { return encodeAac(pcm); }
    std::string contentType() const override { return "audio/aac"; }

    // ADTS AAC of 16 kHz mono 16-bit little-endian PCM (an odd trailing byte is
    // ignored); nothing when the encoder cannot be opened, fails, or produces no
    // packet (as for fewer than one sample). The decoded stream starts with the
    // encoder's 1024 samples of priming, which ADTS cannot signal.
    std::optional<std::string> encodeAac(std::string_view pcm);

private:
    std::mutex mutex_;
    const AVCodec* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int frameCapacity_ = 0;  // samples the frame's buffer holds
};

}  // namespace quelm
