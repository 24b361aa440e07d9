/*
 * Loads any file libsndfile reads into the 16 kHz mono samples the service locates requests
 * against. Frames are averaged across channels, then resampled with libswresample when the file's
 * rate differs.
 */
#include "sim/SourceRecording.h"

#include <sndfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace quelm::sim {

// Returns the input unchanged when it is already 16 kHz or empty. Any libswresample failure yields
// an empty vector.
std::vector<float> resampleTo16k(const std::vector<float>& mono, int rate) {
    if (rate == SourceRecording::kRate || mono.empty()) return mono;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, 1);
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, SourceRecording::kRate, &layout, AV_SAMPLE_FMT_FLT,
                            rate, 0, nullptr) < 0)
        return {};
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr(raw, [](SwrContext* s) { swr_free(&s); });
    if (swr_init(swr.get()) < 0) return {};
    // Output is sized from libswresample's estimate plus one second of slack.
    std::vector<float> out(static_cast<std::size_t>(
        swr_get_out_samples(swr.get(), static_cast<int>(mono.size())) + SourceRecording::kRate));
    const auto* in = reinterpret_cast<const std::uint8_t*>(mono.data());
    auto* outp = reinterpret_cast<std::uint8_t*>(out.data());
    int n = swr_convert(swr.get(), &outp, static_cast<int>(out.size()), &in, static_cast<int>(mono.size()));
    if (n < 0) return {};
    std::size_t total = static_cast<std::size_t>(n);
    outp = reinterpret_cast<std::uint8_t*>(out.data() + total);
    // A call with no input flushes samples held in the resampler; without it the tail of the audio
    // would be lost.
    n = swr_convert(swr.get(), &outp, static_cast<int>(out.size() - total), nullptr, 0);
    if (n > 0) total += static_cast<std::size_t>(n);
    out.resize(total);
    return out;
}

std::optional<SourceRecording> SourceRecording::load(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read the audio file " + path + ": " + sf_strerror(nullptr);
        return std::nullopt;
    }
    // Closes the file on every return path below.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(file, sf_close);
    if (info.channels <= 0 || info.samplerate <= 0) {
        error = "the audio file " + path + " has no channels";
        return std::nullopt;
    }
    std::vector<float> mono;
    mono.reserve(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        // Reads 4096 interleaved frames per call and averages each frame's channels into one
        // sample.
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += block[static_cast<std::size_t>(i * info.channels + c)];
            mono.push_back(sum / static_cast<float>(info.channels));
        }
    }
    auto resampled = resampleTo16k(mono, info.samplerate);
    // An empty result from non-empty audio means resampling failed; an empty file loads as an
    // empty recording.
    if (resampled.empty() && !mono.empty()) {
        error = "cannot resample " + path + " to 16 kHz";
        return std::nullopt;
    }
    return SourceRecording(std::move(resampled));
}

}  // namespace quelm::sim
