// Cost of the AAC request body: our encoder against FFmpeg by itself on the
// same audio, the body size against the 32 kbit/s budget, and the share of one
// core that an hour of listening costs in each mode.
//
// Counters: "x_realtime" is seconds of audio encoded per second of CPU;
// "budget" is the body size over 32 kbit/s of audio; "core_share" is the
// fraction of one core spent encoding while listening.
#include "engine/FfmpegAacEncoder.h"

#include <benchmark/benchmark.h>

#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// Speech-like audio: a voiced harmonic series with a wandering pitch, syllables
// about four times a second, hiss for fricatives, and short pauses.
std::vector<float> speechLike(double seconds) {
    std::mt19937 rng(42);
    std::normal_distribution<float> hiss(0.0f, 0.05f);
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f0 = 140 + 40 * std::sin(2 * kPi * 0.7 * t) + 20 * std::sin(2 * kPi * 3.1 * t);
        phase += 2 * kPi * f0 / kRate;
        double voiced = 0;
        for (int h = 1; h <= 12; ++h) voiced += std::sin(h * phase) / h;
        const double syllable = std::max(0.0, std::sin(2 * kPi * 4.0 * t));
        const bool pause = std::fmod(t, 3.0) > 2.6;
        const double s = pause ? 0.0 : 0.25 * syllable * voiced + (syllable < 0.2 ? hiss(rng) : 0.0f);
        out[i] = static_cast<float>(s);
    }
    return out;
}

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

// The very samples the encoder sees after 16-bit rounding, as floats.
std::vector<float> toFloat(const std::string& pcm) {
    std::vector<float> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                 static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
        samples[i] = static_cast<float>(v) / 32768.0f;
    }
    return samples;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// FFmpeg alone: float input ready, a context opened per stream, packets only counted.
std::size_t rawFfmpegEncode(const std::vector<float>& samples) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->bit_rate = 32000;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    frame->nb_samples = ctx->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::size_t bytes = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            bytes += static_cast<std::size_t>(packet->size);
            av_packet_unref(packet);
        }
    };
    for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(ctx->frame_size)) {
        const std::size_t n = std::min<std::size_t>(ctx->frame_size, samples.size() - at);
        frame->nb_samples = ctx->frame_size;
        av_frame_make_writable(frame);
        std::copy_n(samples.data() + at, n, reinterpret_cast<float*>(frame->data[0]));
        frame->nb_samples = static_cast<int>(n);
        frame->pts = static_cast<std::int64_t>(at);
        avcodec_send_frame(ctx, frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return bytes;
}

void setCounters(benchmark::State& state, double audioSeconds, std::size_t bodyBytes) {
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["body_bytes"] = static_cast<double>(bodyBytes);
    state.counters["budget"] = static_cast<double>(bodyBytes) / (audioSeconds * quelm::FfmpegAacEncoder::kBitRate / 8);
}

// Window mode sends the newest 25 s every 5 s.
void BM_EncodeAacWindow25s(benchmark::State& state) {
    const std::string pcm = toPcm(speechLike(25.0));
    quelm::FfmpegAacEncoder encoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto body = encoder.encodeAac(pcm);
        bytes = body ? body->size() : 0;
        benchmark::DoNotOptimize(body);
    }
    setCounters(state, 25.0, bytes);
    // One 25 s encode every 5 s: its CPU time over 5 s.
    state.counters["core_share_window_mode"] =
        benchmark::Counter(5.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EncodeAacWindow25s)->Unit(benchmark::kMillisecond);

void BM_RawFfmpegWindow25s(benchmark::State& state) {
    const std::vector<float> samples = toFloat(toPcm(speechLike(25.0)));
    std::size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = rawFfmpegEncode(samples));
    // Without ADTS headers: compare with the wrapper's body less 7 bytes per packet.
    setCounters(state, 25.0, bytes);
}
BENCHMARK(BM_RawFfmpegWindow25s)->Unit(benchmark::kMillisecond);

// The wrapper and FFmpeg alone in turns on the same 25 s, so that load from
// other processes hits both alike; "overhead" is the wrapper's extra CPU time.
void BM_WrapperOverheadWindow25s(benchmark::State& state) {
    const std::string pcm = toPcm(speechLike(25.0));
    const std::vector<float> samples = toFloat(pcm);
    quelm::FfmpegAacEncoder encoder;
    double wrapper = 0, raw = 0;
    for (auto _ : state) {
        double t0 = threadCpuSeconds();
        auto body = encoder.encodeAac(pcm);
        double t1 = threadCpuSeconds();
        benchmark::DoNotOptimize(rawFfmpegEncode(samples));
        double t2 = threadCpuSeconds();
        benchmark::DoNotOptimize(body);
        wrapper += t1 - t0;
        raw += t2 - t1;
    }
    state.counters["overhead"] = raw > 0 ? wrapper / raw - 1.0 : 0.0;
}
BENCHMARK(BM_WrapperOverheadWindow25s)->Unit(benchmark::kMillisecond);

// Utterance mode encodes each second of audio once, cut into utterances of a few seconds.
void BM_EncodeAacUtterance4s(benchmark::State& state) {
    const std::string pcm = toPcm(speechLike(4.0));
    quelm::FfmpegAacEncoder encoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto body = encoder.encodeAac(pcm);
        bytes = body ? body->size() : 0;
        benchmark::DoNotOptimize(body);
    }
    setCounters(state, 4.0, bytes);
    state.counters["core_share_utterance_mode"] =
        benchmark::Counter(4.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EncodeAacUtterance4s)->Unit(benchmark::kMillisecond);

// What opening a fresh encoder for every request costs (it cannot be reused after draining).
void BM_OpenAacEncoder(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = kRate;
        av_channel_layout_default(&ctx->ch_layout, 1);
        ctx->bit_rate = 32000;
        benchmark::DoNotOptimize(avcodec_open2(ctx, codec, nullptr));
        avcodec_free_context(&ctx);
    }
}
BENCHMARK(BM_OpenAacEncoder)->Unit(benchmark::kMicrosecond);

}  // namespace
