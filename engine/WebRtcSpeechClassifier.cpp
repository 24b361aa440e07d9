#include "WebRtcSpeechClassifier.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

namespace quelm {

std::unique_ptr<WebRtcSpeechClassifier> WebRtcSpeechClassifier::create() {
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create();
    if (!apm) return nullptr;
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

std::optional<bool> WebRtcSpeechClassifier::judgeFrame(const std::int16_t* samples) {
    webrtc::AudioFrame frame;
    frame.sample_rate_hz_ = 16000;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = frameSamples;
    std::memcpy(frame.data_, samples, frameSamples * sizeof(std::int16_t));
    double energy = 0;
    for (int i = 0; i < frameSamples; ++i) energy += double(samples[i]) * samples[i];
    if (apm_->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) return std::nullopt;
    bool voiced = apm_->voice_detection()->stream_has_voice();
    return voiced && energy >= gateRms * gateRms * frameSamples;
}

std::optional<double> WebRtcSpeechClassifier::classify(std::span<const std::int16_t> window) {
    const std::size_t frames = window.size() / frameSamples;
    if (frames == 0) return 0.0;

    // Windows overlap by half: the frames this one shares with the last one
    // were judged already, and judging them again would replay audio into the
    // detector's adaptive noise model.
    std::size_t reused = lastDecisions_.size() / 2;
    const std::size_t lastFrames = lastDecisions_.size();
    if (reused == 0 || reused > frames ||
        std::memcmp(window.data(), lastWindow_.data() + (lastFrames - reused) * frameSamples,
                    reused * frameSamples * sizeof(std::int16_t)) != 0) {
        reused = 0;
    }

    std::vector<bool> decisions;
    decisions.reserve(frames);
    decisions.insert(decisions.end(), lastDecisions_.end() - static_cast<std::ptrdiff_t>(reused),
                     lastDecisions_.end());
    for (std::size_t f = reused; f < frames; ++f) {
        auto voiced = judgeFrame(window.data() + f * frameSamples);
        if (!voiced) {
            lastDecisions_.clear();
            lastWindow_.clear();
            return std::nullopt;
        }
        decisions.push_back(*voiced);
    }

    lastWindow_.assign(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(frames * frameSamples));
    lastDecisions_ = std::move(decisions);
    auto voicedCount = std::count(lastDecisions_.begin(), lastDecisions_.end(), true);
    return double(voicedCount) / double(frames);
}

}  // namespace quelm
