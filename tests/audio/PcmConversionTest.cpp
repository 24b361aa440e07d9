/*
 * Pins down the float-to-int16 conversion: each frame is downmixed to the mean of its channels
 * under two clamping orders. Planar and interleaved layouts must give identical output, written
 * little-endian. Frame counts are derived from buffer sizes, and deliverInterleaved turns away
 * empty or malformed buffers. decode reads results back through copyInt16, so that function is
 * exercised throughout.
 */
#include "audio/PcmConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using quelm::copyInt16;
using quelm::deliverInterleaved;
using quelm::DownmixForm;
using quelm::downmixToInt16;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<std::int16_t> decode(const std::string& pcm) {
    std::vector<std::int16_t> out;
    copyInt16(pcm, out);
    return out;
}

struct DownmixCase {
    const char* name;
    std::size_t channels;
    std::vector<float> frame;  // one interleaved frame
    // The two forms differ only below negative full scale: at -1.5 or -infinity, clamping first
    // gives -32767, while scaling first lets the int16 floor -32768 through.
    std::int16_t clampThenScale;
    std::int16_t scaleThenClamp;
};

// Values scale by 32767 and truncate toward zero. The mean of 0.25 and 0.75 is 0.5, and 0.5 ×
// 32767 = 16383.5 gives 16383. Three channels of 0.3 give 9830.1, so 9830.
const DownmixCase kCases[] = {
    {"opposite channels cancel", 2, {0.5f, -0.5f}, 0, 0},
    {"full scale", 2, {1.0f, 1.0f}, 32767, 32767},
    {"negative full scale", 2, {-1.0f, -1.0f}, -32767, -32767},
    {"below negative full scale", 1, {-1.5f}, -32767, -32768},
    {"over full scale", 1, {2.0f}, 32767, 32767},
    {"tiny value truncates", 1, {0.00001f}, 0, 0},
    {"tiny negative truncates toward zero", 1, {-0.00001f}, 0, 0},
    {"half scale truncates", 1, {0.5f}, 16383, 16383},
    {"negative half scale truncates toward zero", 1, {-0.5f}, -16383, -16383},
    {"not a number", 2, {kNaN, 0.0f}, 32767, 32767},
    {"infinity", 1, {kInf}, 32767, 32767},
    {"negative infinity", 1, {-kInf}, -32767, -32768},
    {"mean of three channels", 3, {0.3f, 0.3f, 0.3f}, 9830, 9830},
    {"mean of mixed channels", 2, {0.25f, 0.75f}, 16383, 16383},
};

}  // namespace

TEST(PcmConversion, DownmixGivesTheDefinedSampleForEveryFormAndLayout) {
    for (const DownmixCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<const float*> planes;
        // Each plane pointer addresses one channel's single sample, so the planar call sees the
        // same frame as the interleaved one.
        for (std::size_t j = 0; j < c.channels; ++j) planes.push_back(&c.frame[j]);
        for (auto [form, expected] : {std::pair{DownmixForm::clampThenScale, c.clampThenScale},
                                      std::pair{DownmixForm::scaleThenClamp, c.scaleThenClamp}}) {
            // The interleaved form takes frames then channels; the planar form takes the plane
            // count then frames. Both describe one frame here.
            EXPECT_EQ(decode(downmixToInt16(c.frame.data(), 1, c.channels, form)),
                      std::vector<std::int16_t>{expected});
            EXPECT_EQ(decode(downmixToInt16(planes.data(), planes.size(), 1, form)),
                      std::vector<std::int16_t>{expected});
        }
    }
}

TEST(PcmConversion, WritesLittleEndianSamplesInFrameOrder) {
    const float frames[] = {1.0f, 1.0f, -0.0001f, -0.0001f, 0.5f, -0.5f};
    std::string pcm = downmixToInt16(frames, 3, 2, DownmixForm::scaleThenClamp);
    // The frames average to 1.0, -0.0001 and 0, giving 32767, -3 (-3.28 truncated toward zero) and
    // 0, each written low byte first.
    EXPECT_EQ(pcm, std::string("\xff\x7f\xfd\xff\x00\x00", 6));
}

TEST(PcmConversion, PlanarAndInterleavedBuffersOfTheSameSoundAgree) {
    std::vector<float> left(480), right(480), interleaved;
    for (std::size_t i = 0; i < 480; ++i) {
        // The right channel's amplitude of 1.3 goes past full scale, so the two forms are also
        // compared on clipped samples.
        left[i] = std::sin(i * 0.05f) * 0.8f;
        right[i] = std::cos(i * 0.03f) * 1.3f;
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    const float* planes[] = {left.data(), right.data()};
    for (auto form : {DownmixForm::clampThenScale, DownmixForm::scaleThenClamp})
        EXPECT_EQ(downmixToInt16(planes, 2, 480, form), downmixToInt16(interleaved.data(), 480, 2, form));
}

TEST(PcmConversion, BufferSizeDecidesHowManySamplesAChunkHolds) {
    std::vector<float> plane(480, 0.25f);  // 1920 bytes
    // Interleaved stereo: 240 frames.
    EXPECT_EQ(quelm::interleavedFrames(1920, 2), 240u);
    EXPECT_EQ(downmixToInt16(plane.data(), quelm::interleavedFrames(1920, 2), 2, DownmixForm::scaleThenClamp).size(),
              480u);
    // Non-interleaved stereo with 1920 bytes per plane: 480 frames.
    const float* planes[] = {plane.data(), plane.data()};
    EXPECT_EQ(downmixToInt16(planes, 2, 480, DownmixForm::scaleThenClamp).size(), 960u);
    // Less than one frame is no frame.
    EXPECT_EQ(quelm::interleavedFrames(4, 2), 0u);
    EXPECT_EQ(quelm::interleavedFrames(6, 1), 1u);
}

TEST(PcmConversion, DeliverHandsOnOneChunkAndDropsEmptyOrMalformedBuffers) {
    std::vector<std::string> chunks;
    std::function<void(std::string_view)> onPCM = [&](std::string_view pcm) { chunks.emplace_back(pcm); };
    std::vector<float> plane(480, -0.5f);

    EXPECT_TRUE(deliverInterleaved(onPCM, plane.data(), 1920, 2, DownmixForm::scaleThenClamp));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size(), 480u);
    // -0.5 × 32767 = -16383.5, which truncates toward zero to -16383.
    EXPECT_EQ(decode(chunks[0])[0], -16383);

    struct Dropped {
        const char* name;
        const void* data;
        std::size_t bytes;
        std::size_t channels;
    } dropped[] = {
        {"zero frames", plane.data(), 0, 2},
        {"shorter than a frame", plane.data(), 4, 2},
        {"no data", nullptr, 1920, 2},
        {"no channels", plane.data(), 1920, 0},
    };
    for (const Dropped& d : dropped) {
        SCOPED_TRACE(d.name);
        EXPECT_FALSE(deliverInterleaved(onPCM, d.data, d.bytes, d.channels, DownmixForm::scaleThenClamp));
    }
    // None of the rejected buffers reached the callback, so only the first chunk is present.
    EXPECT_EQ(chunks.size(), 1u);

    // Without a callback the chunk is made and released.
    EXPECT_TRUE(deliverInterleaved({}, plane.data(), 1920, 2, DownmixForm::scaleThenClamp));
}

TEST(PcmConversion, CopyInt16FillsABufferSizedToTheChunk) {
    std::vector<std::int16_t> buffer(10, 7);
    copyInt16(std::string("\xff\x7f\x00\x80\xfe\xff\x01", 7), buffer);
    // Seven bytes yield three samples with the odd trailing byte ignored, and the ten prefilled
    // values are replaced rather than appended to.
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{32767, -32768, -2}));
    copyInt16({}, buffer);
    EXPECT_TRUE(buffer.empty());
}
