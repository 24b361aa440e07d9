/*
 * Turns captured float audio into mono 16-bit little-endian PCM: both downmix overloads average
 * each frame's channels, toInt16 maps the mean to a sample by DownmixForm, and put stores it low
 * byte first. deliverInterleaved sizes a raw buffer with interleavedFrames before downmixing, and
 * copyInt16 reads such PCM back into samples.
 */
#include "audio/PcmConversion.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

std::int16_t toInt16(float m, DownmixForm form) {
    if (std::isnan(m)) return 32767;
    if (form == DownmixForm::clampThenScale) {
        if (m >= 1.0f) return 32767;
        // Values below -1 become -1 first, so this form never yields -32768; the cast truncates,
        // so 0.5 gives 16383.
        return static_cast<std::int16_t>(std::max(m, -1.0f) * 32767.0f);
    }
    float b = std::clamp(m * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(b);
}

void put(std::string& out, std::size_t i, std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    // Two's-complement bits, low byte first: -2 is 0xFFFE, stored as 0xFE then 0xFF.
    out[2 * i] = static_cast<char>(u & 0xff);
    out[2 * i + 1] = static_cast<char>(u >> 8);
}

}  // namespace

std::string downmixToInt16(const float* interleaved, std::size_t frames, std::size_t channels,
                           DownmixForm form) {
    if (!interleaved || frames == 0 || channels == 0) return {};
    std::string out(frames * 2, '\0');
    const float c = static_cast<float>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + i * channels;
        float sum = 0.0f;
        for (std::size_t j = 0; j < channels; ++j) sum += frame[j];
        // Stereo 0.5 and -0.25 average to 0.125, which scales to 4095.875 and truncates to 4095.
        put(out, i, toInt16(sum / c, form));
    }
    return out;
}

std::string downmixToInt16(const float* const* planes, std::size_t planeCount, std::size_t frames,
                           DownmixForm form) {
    if (!planes || planeCount == 0 || frames == 0) return {};
    // One null plane makes the whole result empty.
    for (std::size_t j = 0; j < planeCount; ++j)
        if (!planes[j]) return {};
    std::string out(frames * 2, '\0');
    const float c = static_cast<float>(planeCount);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t j = 0; j < planeCount; ++j) sum += planes[j][i];
        put(out, i, toInt16(sum / c, form));
    }
    return out;
}

std::size_t interleavedFrames(std::size_t bytes, std::size_t channels) {
    std::size_t c = std::max<std::size_t>(1, channels);
    std::size_t n = bytes / sizeof(float);
    // Zero channels count as one; a partial trailing frame is ignored, so 20 bytes of stereo is 5
    // floats, giving 2 frames.
    return n < c ? 0 : n / c;
}

bool deliverInterleaved(const std::function<void(std::string_view)>& onPCM, const void* data,
                        std::size_t bytes, std::size_t channels, DownmixForm form) {
    if (!data || channels == 0) return false;
    std::size_t frames = interleavedFrames(bytes, channels);
    if (frames == 0) return false;
    std::string chunk = downmixToInt16(static_cast<const float*>(data), frames, channels, form);
    // With no onPCM set the chunk is still converted and the call still returns true.
    if (onPCM) onPCM(chunk);
    return true;
}

void copyInt16(std::string_view pcm, std::vector<std::int16_t>& buffer) {
    std::size_t n = pcm.size() / 2;
    buffer.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto lo = static_cast<std::uint8_t>(pcm[2 * i]);
        auto hi = static_cast<std::uint8_t>(pcm[2 * i + 1]);
        // Going through uint16_t restores the sign: bytes 0xFE, 0xFF give -2.
        buffer[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
}

}  // namespace quelm
