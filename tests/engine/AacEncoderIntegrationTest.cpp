#include "engine/FfmpegAacEncoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using quelm::FfmpegAacEncoder;

namespace {

constexpr int kRate = 16000;
constexpr int kPriming = 1024;
constexpr double kPi = 3.14159265358979323846;

std::string toPcm(const std::vector<float>& samples) {
    std::string pcm;
    pcm.reserve(samples.size() * 2);
    for (float f : samples) {
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        pcm.push_back(static_cast<char>(s & 0xFF));
        pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    return pcm;
}

std::size_t samplesIn(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

std::vector<float> tone(double hz, std::size_t samples, double amplitude = 0.5) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / kRate));
    return out;
}

// Frequency sweeping linearly from f0 to f1.
std::vector<float> chirp(double f0, double f1, double seconds, double amplitude = 0.5) {
    std::vector<float> out(samplesIn(seconds));
    const double k = (f1 - f0) / seconds;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = static_cast<float>(amplitude * std::sin(2 * kPi * (f0 * t + k * t * t / 2)));
    }
    return out;
}

std::vector<float> noise(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> out(samplesIn(seconds));
    for (auto& s : out) s = d(rng);
    return out;
}

// Splits an ADTS stream into whole frames (header included), checking that every
// header announces MPEG-4 AAC LC, 16 kHz, mono, no CRC and one raw block, and
// that the announced lengths tile the stream exactly.
std::vector<std::string> splitAdts(const std::string& stream) {
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 7) {
            ADD_FAILURE() << "truncated header at " << at;
            return {};
        }
        const auto* h = reinterpret_cast<const unsigned char*>(stream.data() + at);
        EXPECT_EQ(h[0], 0xFF);
        EXPECT_EQ(h[1], 0xF1);                       // sync, MPEG-4, layer 0, no CRC
        EXPECT_EQ(h[2] >> 6, 1);                     // profile: AAC LC
        EXPECT_EQ((h[2] >> 2) & 0x0F, 8);            // 16000 Hz
        EXPECT_EQ(((h[2] & 1) << 2) | (h[3] >> 6), 1);  // mono
        const std::size_t length = ((h[3] & 0x03u) << 11) | (h[4] << 3) | (h[5] >> 5);
        EXPECT_EQ(((h[5] & 0x1Fu) << 6) | (h[6] >> 2), 0x7FFu);  // buffer fullness: variable
        EXPECT_EQ(h[6] & 0x03, 0);                                // one raw data block
        if (length <= 7 || length > stream.size() - at) {
            ADD_FAILURE() << "bad frame length " << length << " at " << at;
            return {};
        }
        frames.push_back(stream.substr(at, length));
        at += length;
    }
    return frames;
}

struct Decoded {
    int sampleRate = 0;
    int channels = 0;
    int profile = -1;
    std::vector<float> samples;
};

// Decodes the ADTS frames with FFmpeg's AAC decoder, which reads the stream's
// parameters from the headers alone (no extradata).
std::optional<Decoded> decode(const std::vector<std::string>& frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!ctx || avcodec_open2(ctx.get(), codec, nullptr) < 0) return std::nullopt;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    Decoded out;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            const auto* data = reinterpret_cast<const float*>(frame->data[0]);
            out.samples.insert(out.samples.end(), data, data + frame->nb_samples);
        }
    };
    for (const auto& f : frames) {
        if (av_new_packet(packet.get(), static_cast<int>(f.size())) < 0) return std::nullopt;
        std::copy(f.begin(), f.end(), packet->data);
        if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return std::nullopt;
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    out.profile = ctx->profile;
    return out;
}

// Normalised correlation of the decoded audio, shifted by `lag`, with the first
// `count` input samples.
double correlation(const std::vector<float>& input, const std::vector<float>& decoded, std::size_t lag,
                   std::size_t count) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < std::min(count, input.size()) && i + lag < decoded.size(); ++i) {
        xy += double(input[i]) * decoded[i + lag];
        xx += double(input[i]) * input[i];
        yy += double(decoded[i + lag]) * decoded[i + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

TEST(FfmpegAacEncoder, RoundTripsThroughARealDecoder) {
    struct Case {
        const char* name;
        std::vector<float> signal;
        bool periodic;  // a tone matches itself one period later: no unique lag
    };
    const Case cases[] = {
        {"440 Hz tone", tone(440, samplesIn(3.0)), true},
        {"chirp 100-4000 Hz", chirp(100, 4000, 4.0), false},
        {"quiet 1 kHz tone", tone(1000, samplesIn(2.0), 0.02), true},
    };
    FfmpegAacEncoder encoder;
    EXPECT_EQ(encoder.contentType(), "audio/aac");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = encoder.encode(toPcm(c.signal));
        ASSERT_TRUE(body.has_value());
        const auto frames = splitAdts(*body);
        ASSERT_FALSE(frames.empty());
        const auto decoded = decode(frames);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->sampleRate, kRate);
        EXPECT_EQ(decoded->channels, 1);
        EXPECT_EQ(decoded->profile, FF_PROFILE_AAC_LOW);

        // The priming comes first, then the whole input, padded to a whole frame.
        const std::size_t n = c.signal.size();
        EXPECT_GE(decoded->samples.size(), n + kPriming);
        EXPECT_LT(decoded->samples.size(), n + kPriming + 1024);

        EXPECT_GT(correlation(c.signal, decoded->samples, kPriming, n), 0.9);
        if (!c.periodic) {
            // The sweep aligns at one lag only: the priming is exactly one frame.
            std::size_t bestLag = 0;
            double best = -1;
            for (std::size_t lag = 0; lag <= 2 * kPriming; ++lag) {
                const double r = correlation(c.signal, decoded->samples, lag, kRate / 2);
                if (r > best) {
                    best = r;
                    bestLag = lag;
                }
            }
            EXPECT_EQ(bestLag, static_cast<std::size_t>(kPriming));
        }
    }
}

TEST(FfmpegAacEncoder, StaysNearTheBitRateBudget) {
    // Noise is the hardest case for the rate control; 10 s at 32 kbit/s is 40 kB.
    FfmpegAacEncoder encoder;
    const auto body = encoder.encode(toPcm(noise(10.0, 7)));
    ASSERT_TRUE(body.has_value());
    const double budget = 10.0 * FfmpegAacEncoder::kBitRate / 8;
    EXPECT_LT(static_cast<double>(body->size()), 1.2 * budget);
    EXPECT_GT(static_cast<double>(body->size()), 0.5 * budget);
}

TEST(FfmpegAacEncoder, EachCallIsAnIndependentStream) {
    const std::string a = toPcm(chirp(300, 3000, 1.5));
    const std::string b = toPcm(noise(0.7, 3));
    FfmpegAacEncoder encoder;
    const auto first = encoder.encode(a);
    const auto other = encoder.encode(b);
    const auto again = encoder.encode(a);
    ASSERT_TRUE(first && other && again);
    EXPECT_TRUE(*again == *first);
    EXPECT_TRUE(*FfmpegAacEncoder().encode(a) == *first);
    // A lone trailing byte is no sample and changes nothing.
    EXPECT_TRUE(*encoder.encode(a + '\x7f') == *first);
}

TEST(FfmpegAacEncoder, TinyInputs) {
    FfmpegAacEncoder encoder;
    // No sample at all: nothing to send as AAC (the caller falls back to WAV).
    EXPECT_FALSE(encoder.encode(std::string()).has_value());
    EXPECT_FALSE(encoder.encode(std::string(1, '\x01')).has_value());

    for (std::size_t samples : {1u, 2u, 1023u, 1024u, 1025u}) {
        SCOPED_TRACE(samples);
        const auto signal = tone(440, samples);
        const auto body = encoder.encode(toPcm(signal));
        ASSERT_TRUE(body.has_value());
        const auto decoded = decode(splitAdts(*body));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->sampleRate, kRate);
        EXPECT_GE(decoded->samples.size(), samples + kPriming);
        EXPECT_LT(decoded->samples.size(), samples + kPriming + 1024);
    }
}

}  // namespace
