#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// How a downmixed float becomes a 16-bit sample. The two differ only below
// full scale: -1.5 gives -32767 clamped first and -32768 scaled first.
enum class DownmixForm {
    clampThenScale,  // microphone
    scaleThenClamp,  // system audio
};

// Mono 16-bit little-endian PCM from `frames` interleaved frames of `channels`
// floats (sample j of frame i at i * channels + j); each frame is the mean of
// its channels, truncated toward zero. A value that is not a number gives 32767.
std::string downmixToInt16(const float* interleaved, std::size_t frames, std::size_t channels,
                           DownmixForm form);

// The same over non-interleaved data: one plane per channel, `frames` floats each.
std::string downmixToInt16(const float* const* planes, std::size_t planeCount, std::size_t frames,
                           DownmixForm form);

// Frames in an interleaved float plane of `bytes` bytes: none when it is shorter than one frame.
std::size_t interleavedFrames(std::size_t bytes, std::size_t channels);

// Converts one captured interleaved float buffer and hands it to `onPCM`. A buffer
// without data, channels or a whole frame is dropped; returns whether a chunk was delivered.
bool deliverInterleaved(const std::function<void(std::string_view)>& onPCM, const void* data,
                        std::size_t bytes, std::size_t channels, DownmixForm form);

// Copies a PCM chunk into a 16-bit buffer sized to the chunk's sample count
// (an odd trailing byte is not a sample and is ignored).
void copyInt16(std::string_view pcm, std::vector<std::int16_t>& buffer);

}  // namespace quelm
