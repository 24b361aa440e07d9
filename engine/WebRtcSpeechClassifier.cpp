/*
 * Turns WebRTC's per-10-ms voice decisions into one confidence per window. classify splits the
 * window into 160-sample frames and reuses the stored decisions for the half it shares with the
 * previous window. It sends only the new frames, in stream order, through judgeFrame, then rates
 * the share of voiced frames, returning 0 when they keep too steady a level.
 */
#include "engine/WebRtcSpeechClassifier.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelm {

std::unique_ptr<WebRtcSpeechClassifier> WebRtcSpeechClassifier::create() {
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create();
    if (!apm) return nullptr;
    // The module is wrapped before any check can fail, so it is released on the early return
    // below.
    std::unique_ptr<WebRtcSpeechClassifier> classifier(new WebRtcSpeechClassifier(apm));
    auto* vad = apm->voice_detection();
    // The least eager setting: at the others, steady hiss at -30 dBFS already
    // reads as a quarter voiced.
    if (vad->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood) != webrtc::AudioProcessing::kNoError ||
        vad->Enable(true) != webrtc::AudioProcessing::kNoError) {
        return nullptr;
    }
    return classifier;
}

WebRtcSpeechClassifier::WebRtcSpeechClassifier(webrtc::AudioProcessing* apm) : apm_(apm) {}

WebRtcSpeechClassifier::~WebRtcSpeechClassifier() = default;

std::optional<WebRtcSpeechClassifier::Frame> WebRtcSpeechClassifier::judgeFrame(const std::int16_t* samples) {
    webrtc::AudioFrame frame;
    frame.sample_rate_hz_ = 16000;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = frameSamples;
    std::memcpy(frame.data_, samples, frameSamples * sizeof(std::int16_t));
    double energy = 0;
    // Summed from the caller's samples, so whatever ProcessStream does to the frame's data leaves
    // the level unaffected.
    for (int i = 0; i < frameSamples; ++i) energy += double(samples[i]) * samples[i];
    if (apm_->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) return std::nullopt;
    const double rms = std::sqrt(energy / frameSamples);
    Frame f;
    f.voiced = apm_->voice_detection()->stream_has_voice() && rms >= gateRms;
    // The level is relative to full scale: an RMS of 327.68 gives -40 dB.
    if (f.voiced) f.db = static_cast<float>(20.0 * std::log10(rms / 32768.0));
    return f;
}

std::optional<double> WebRtcSpeechClassifier::classify(std::span<const std::int16_t> window) {
    // Trailing samples short of a whole frame are ignored, so 1000 samples make 6 frames.
    const std::size_t frames = window.size() / frameSamples;
    if (frames == 0) return 0.0;

    // Windows overlap by half: the frames this one shares with the last one
    // were judged already, and judging them again would replay audio into the
    // detector's adaptive noise model.
    std::size_t reused = lastFrames_.size() / 2;
    const std::size_t lastCount = lastFrames_.size();
    // Reuse needs the new window to begin with exactly the last half of the previous one. With 100
    // stored frames and a window shifted by 50, the first 50 decisions are taken over. Otherwise,
    // and on the first call, every frame is judged afresh.
    if (reused == 0 || reused > frames ||
        std::memcmp(window.data(), lastWindow_.data() + (lastCount - reused) * frameSamples,
                    reused * frameSamples * sizeof(std::int16_t)) != 0) {
        reused = 0;
    }

    std::vector<Frame> judged;
    judged.reserve(frames);
    judged.insert(judged.end(), lastFrames_.end() - static_cast<std::ptrdiff_t>(reused), lastFrames_.end());
    for (std::size_t k = reused; k < frames; ++k) {
        auto f = judgeFrame(window.data() + k * frameSamples);
        if (!f) {
            // The stored state is dropped so that the next window shares nothing with a window
            // that was only partly judged.
            lastFrames_.clear();
            lastWindow_.clear();
            return std::nullopt;
        }
        judged.push_back(*f);
    }
    lastWindow_.assign(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(frames * frameSamples));
    lastFrames_ = std::move(judged);

    std::vector<float> levels;
    for (const auto& f : lastFrames_) {
        if (f.voiced) levels.push_back(f.db);
    }
    if (levels.empty()) return 0.0;
    std::sort(levels.begin(), levels.end());
    // These are roughly the 90th and 10th percentiles: with 20 voiced frames they are indices 18
    // and 2.
    const float spread = levels[levels.size() * 9 / 10] - levels[levels.size() / 10];
    if (spread < steadySpreadDb) return 0.0;
    // For example, 30 voiced frames out of 100 give 0.3.
    return double(levels.size()) / double(frames);
}

}  // namespace quelm
