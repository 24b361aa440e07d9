#pragma once

#include "engine/SpeechClassifier.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace quelm {

// Speech confidence from WebRTC's voice detector: the share of the window's
// 10 ms frames that the detector calls voiced and that are louder than the
// silence gate. The detector alone calls loud tones and noise voiced too; their
// level hardly moves, while speech rises and falls by 15 dB and more within a
// second, so a window whose voiced frames keep one level counts as no speech.
class WebRtcSpeechClassifier final : public SpeechClassifier {
public:
    // Frames quieter than this RMS (10 ms, full scale 32768) never count as voiced.
    static constexpr double gateRms = 40.0;
    // Voiced frames whose levels spread less than this (90th to 10th percentile)
    // are a steady tone or hiss.
    static constexpr double steadySpreadDb = 3.0;
    static constexpr int frameSamples = 160;

    // Nothing when the audio processing module cannot be set up.
    static std::unique_ptr<WebRtcSpeechClassifier> create();
    ~WebRtcSpeechClassifier() override;

    std::optional<double> classify(std::span<const std::int16_t> window) override;

private:
    explicit WebRtcSpeechClassifier(webrtc::AudioProcessing* apm);
    // Level in dBFS of a voiced frame above the gate, or nothing.
    struct Frame {
        bool voiced = false;
        float db = 0;
    };
    // The next 10 ms frame of the stream; nothing when the detector failed.
    std::optional<Frame> judgeFrame(const std::int16_t* samples);

    std::unique_ptr<webrtc::AudioProcessing> apm_;
    // The previous window and its frame decisions: overlapping windows share
    // audio, and the shared frames are judged once, in stream order.
    std::vector<std::int16_t> lastWindow_;
    std::vector<Frame> lastFrames_;
};

}  // namespace quelm
