/*
 * Decodes a request body into 16 kHz mono float samples, from one of two formats. decodeWavBody
 * accepts only a 44-byte header with exactly fixed format fields, then scales each little-endian
 * 16-bit sample by 1/32768. decodeAacBody first walks the ADTS frames and checks each header
 * against one fixed pattern. It then feeds each frame to libavcodec's AAC decoder as one packet,
 * drains the decoded frames after each, and finally flushes the decoder. Both functions report
 * failure as an empty optional with `error` set. The AAC result also records a fixed priming
 * count, which stays at the start of the samples.
 */
#include "sim/RequestAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace quelm::sim {

namespace {

// Little-endian reads with no bounds check; callers must first make sure the bytes exist.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// The engine's encoder always uses 1024 samples of priming; ADTS cannot say so.
constexpr int kAacPriming = 1024;

}  // namespace

std::optional<RequestAudio> decodeWavBody(std::string_view body, std::string& error) {
    // The size check comes first, so every fixed offset read below lies within the body.
    if (body.size() < 44 || body.substr(0, 4) != "RIFF" || body.substr(8, 4) != "WAVE" ||
        body.substr(12, 4) != "fmt " || body.substr(36, 4) != "data") {
        error = "the WAV body has no 44-byte RIFF/WAVE header";
        return std::nullopt;
    }
    const std::uint32_t dataBytes = le32(body, 40);
    // Requires a 16-byte fmt chunk, PCM format 1, one channel, 16000 Hz, a byte rate of 32000
    // (16000 samples × 2 bytes), block align 2 and 16 bits.
    if (le32(body, 16) != 16 || le16(body, 20) != 1 || le16(body, 22) != 1 || le32(body, 24) != 16000 ||
        le32(body, 28) != 32000 || le16(body, 32) != 2 || le16(body, 34) != 16) {
        error = "the WAV body is not 16 kHz mono 16-bit PCM";
        return std::nullopt;
    }
    // The RIFF size excludes its own 8 bytes, so it must equal dataBytes + 36. An odd byte count
    // would leave half a sample.
    if (dataBytes != body.size() - 44 || le32(body, 4) != dataBytes + 36 || dataBytes % 2 != 0) {
        error = "the WAV body's sizes do not match its length";
        return std::nullopt;
    }
    RequestAudio audio;
    audio.samples.resize(dataBytes / 2);
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(body, 44 + 2 * i))) / 32768.0f;
    return audio;
}

std::optional<RequestAudio> decodeAacBody(std::string_view body, std::string& error) {
    static std::once_flag quiet;
    // Lowers the library's log level once per process, even if decoding runs on several threads.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

    // Check the framing first: every frame must carry the header the engine writes.
    std::vector<std::string_view> frames;
    for (std::size_t at = 0; at < body.size();) {
        if (body.size() - at < 7) {
            error = "the AAC body ends inside an ADTS header";
            return std::nullopt;
        }
        auto b = [&](std::size_t i) { return std::uint8_t(body[at + i]); };
        // Each frame's fixed header bytes must match this one pattern exactly; any other form
        // fails with the message below.
        if (b(0) != 0xFF || b(1) != 0xF1 || b(2) != 0x60 || (b(3) & 0xFC) != 0x40 || (b(5) & 0x1F) != 0x1F ||
            b(6) != 0xFC) {
            error = "the AAC body is not ADTS AAC-LC at 16 kHz mono without CRC";
            return std::nullopt;
        }
        // The 13-bit frame length spans three bytes: the low 2 bits of byte 3, all of byte 4, and
        // the top 3 bits of byte 5. For example, bytes 0x40, 0x20 and a byte 5 below 0x20 give
        // 256.
        const std::size_t length = (std::size_t(b(3) & 3) << 11) | (std::size_t(b(4)) << 3) | (b(5) >> 5);
        // A length of 7 or less would be a header with no payload and would stop `at` from
        // advancing; a length past the end means the body is truncated.
        if (length <= 7 || length > body.size() - at) {
            error = "an ADTS frame's length does not fit the body";
            return std::nullopt;
        }
        frames.push_back(body.substr(at, length));
        at += length;
    }
    if (frames.empty()) {
        error = "the AAC body is empty";
        return std::nullopt;
    }

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    // The deleters free the context, frame and packet on every return path below.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        codec ? avcodec_alloc_context3(codec) : nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!ctx || !frame || !packet || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        error = "the AAC decoder cannot be opened";
        return std::nullopt;
    }
    RequestAudio audio;
    audio.priming = kAacPriming;
    // AAC-LC frames decode to 1024 samples each, so this reservation usually covers the whole
    // output.
    audio.samples.reserve(frames.size() * 1024);
    // Pulls every frame the decoder has ready and rejects any frame that is not 16 kHz mono or is
    // not float or 16-bit. For mono audio, planar and interleaved layouts both keep all samples in
    // data[0].
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            if (frame->sample_rate != 16000 || frame->ch_layout.nb_channels != 1) return false;
            const int n = frame->nb_samples;
            if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
                const float* data = reinterpret_cast<const float*>(frame->data[0]);
                audio.samples.insert(audio.samples.end(), data, data + n);
            } else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16) {
                const std::int16_t* data = reinterpret_cast<const std::int16_t*>(frame->data[0]);
                for (int i = 0; i < n; ++i) audio.samples.push_back(static_cast<float>(data[i]) / 32768.0f);
            } else {
                return false;
            }
        }
        return true;
    };
    for (auto f : frames) {
        if (av_new_packet(packet.get(), static_cast<int>(f.size())) < 0) {
            error = "out of memory decoding AAC";
            return std::nullopt;
        }
        std::memcpy(packet->data, f.data(), f.size());
        const int sent = avcodec_send_packet(ctx.get(), packet.get());
        // The same packet is reused for the next frame, so it is unreferenced after each send.
        av_packet_unref(packet.get());
        if (sent < 0 || !drain()) {
            error = "the AAC body cannot be decoded as 16 kHz mono";
            return std::nullopt;
        }
    }
    // A null packet puts the decoder into draining mode so it releases the frames it still holds.
    // Its return value is ignored, and drain decides success.
    avcodec_send_packet(ctx.get(), nullptr);
    if (!drain()) {
        error = "the AAC body cannot be decoded as 16 kHz mono";
        return std::nullopt;
    }
    return audio;
}

}  // namespace quelm::sim
