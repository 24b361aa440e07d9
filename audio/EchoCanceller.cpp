/*
 * Feeds this computer's audio and the microphone into WebRTC's echo canceller at 16 kHz. far()
 * resamples loudspeaker audio and queues it, keeping at most one second; near() resamples the
 * microphone, first hands every whole 10 ms far frame to the reverse stream, then cleans each
 * whole near frame and returns it as little-endian bytes. Both queues sit under one mutex, and
 * samples short of a frame wait for the next call.
 */
#include "audio/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelm {

namespace {

// A lone trailing byte is ignored.
void samplesOf(std::string_view pcm, std::vector<std::int16_t>& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
}

void frameOf(const std::int16_t* samples, webrtc::AudioFrame& frame) {
    frame.sample_rate_hz_ = EchoCanceller::rate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = EchoCanceller::frameSamples;
    std::memcpy(frame.data_, samples, EchoCanceller::frameSamples * sizeof(std::int16_t));
}

}  // namespace

// whole_ is the integer ratio when the rate is a multiple of 16000 (48000 gives 3, 16000 gives 1,
// 44100 gives 0 and takes the linear path with step_ 2.75625).
EchoCanceller::Resampler::Resampler(int rate)
    : step_(static_cast<double>(std::max(1, rate)) / EchoCanceller::rate),
      whole_(rate % EchoCanceller::rate == 0 ? rate / EchoCanceller::rate : 0) {}

void EchoCanceller::Resampler::push(std::string_view pcm, std::vector<std::int16_t>& out) {
    if (whole_ > 0) {
        // 48 and 32 kHz: the mean of each group, a plain low-pass before dropping samples.
        samplesOf(pcm, pending_);
        std::size_t i = 0;
        // pending_ keeps an unfinished group across calls: with whole_ 3 and 10 samples, three
        // means come out and one sample waits.
        for (; i + static_cast<std::size_t>(whole_) <= pending_.size(); i += static_cast<std::size_t>(whole_)) {
            int sum = 0;
            for (int k = 0; k < whole_; ++k) sum += pending_[i + static_cast<std::size_t>(k)];
            out.push_back(static_cast<std::int16_t>(sum / whole_));
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    std::vector<std::int16_t> in;
    // The previous chunk's last sample leads, so interpolation spans the boundary between chunks;
    // pos_ indexes into `in`.
    if (haveLast_) in.push_back(last_);
    samplesOf(pcm, in);
    if (in.empty()) return;
    while (pos_ + 1 < static_cast<double>(in.size())) {
        const auto i = static_cast<std::size_t>(pos_);
        const double f = pos_ - static_cast<double>(i);
        out.push_back(static_cast<std::int16_t>(std::lround(in[i] * (1 - f) + in[i + 1] * f)));
        pos_ += step_;
    }
    // Rebases pos_ so that the sample kept as last_ is index 0 next time.
    pos_ -= static_cast<double>(in.size() - 1);
    last_ = in.back();
    haveLast_ = true;
}

std::unique_ptr<EchoCanceller> EchoCanceller::create(int farRate, int nearRate) {
    if (farRate <= 0 || nearRate <= 0) return nullptr;
    webrtc::Config config;
    // The delay between the computer's output and the microphone is not known
    // (sound server buffers, the room): the canceller estimates it, and the
    // longer filter covers rooms and Bluetooth paths.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create(config);
    if (!apm) return nullptr;
    // Made before enabling so the processing object is owned and released if a setting fails
    // below.
    std::unique_ptr<EchoCanceller> canceller(new EchoCanceller(apm, farRate, nearRate));
    auto* aec = apm->echo_cancellation();
    if (aec->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError ||
        aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != webrtc::AudioProcessing::kNoError ||
        aec->enable_delay_logging(true) != webrtc::AudioProcessing::kNoError ||
        aec->Enable(true) != webrtc::AudioProcessing::kNoError)
        return nullptr;
    return canceller;
}

EchoCanceller::EchoCanceller(webrtc::AudioProcessing* apm, int farRate, int nearRate)
    : apm_(apm), farResampler_(farRate), nearResampler_(nearRate) {}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::far(std::string_view pcm) {
    std::lock_guard g(lock_);
    farResampler_.push(pcm, far_);
    // When near() does not drain the queue, only the newest second (16000 samples) is kept.
    if (far_.size() > farLimit) far_.erase(far_.begin(), far_.end() - static_cast<std::ptrdiff_t>(farLimit));
}

std::string EchoCanceller::near(std::string_view pcm) {
    std::lock_guard g(lock_);
    nearResampler_.push(pcm, near_);
    std::string out;
    webrtc::AudioFrame frame;
    // The far end heard so far goes first: an echo never comes before its sound.
    std::size_t f = 0;
    // Far frames go first so the canceller has heard each sound before the microphone's echo of
    // it.
    for (; f + frameSamples <= far_.size(); f += frameSamples) {
        frameOf(far_.data() + f, frame);
        apm_->ProcessReverseStream(&frame);
    }
    far_.erase(far_.begin(), far_.begin() + static_cast<std::ptrdiff_t>(f));
    std::size_t n = 0;
    for (; n + frameSamples <= near_.size(); n += frameSamples) {
        frameOf(near_.data() + n, frame);
        // Only a starting point: the delay-agnostic estimate replaces it.
        apm_->set_stream_delay_ms(0);
        const bool done = apm_->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError;
        // If processing fails, the original microphone samples are returned, so the output keeps
        // its length.
        const std::int16_t* cleaned = done ? frame.data_ : near_.data() + n;
        for (int i = 0; i < frameSamples; ++i) {
            const auto v = static_cast<std::uint16_t>(cleaned[i]);
            out.push_back(static_cast<char>(v & 0xff));
            out.push_back(static_cast<char>(v >> 8));
        }
    }
    near_.erase(near_.begin(), near_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::optional<int> EchoCanceller::delayMs() const {
    std::lock_guard g(lock_);
    int median = 0;
    int deviation = 0;
    float poor = 0;
    // A failed query or a negative median gives nothing.
    if (apm_->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poor) != webrtc::AudioProcessing::kNoError ||
        median < 0)
        return std::nullopt;
    return median;
}

}  // namespace quelm
