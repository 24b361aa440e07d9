#include "DemoAudioSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace quelm {

DemoAudioSource::DemoAudioSource(int sampleRate) : rate_(sampleRate) {}

DemoAudioSource::~DemoAudioSource() { stop(); }

std::string DemoAudioSource::render(int sampleRate, std::int64_t first, int count) {
    constexpr double cycle = sentenceSeconds + pauseSeconds;
    std::string pcm(static_cast<std::size_t>(count) * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / sampleRate;
        const double inCycle = std::fmod(t, cycle);
        const auto sentence = static_cast<std::int64_t>(t / cycle);
        double value = 0;
        if (inCycle < sentenceSeconds) {
            // Syllables at about four a second over a gently falling pitch; the
            // envelope never drops far, so every frame of a sentence reads as speech.
            const double syllable = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3.7 * inCycle);
            const double fade = std::min({1.0, inCycle / 0.05, (sentenceSeconds - inCycle) / 0.05});
            const double pitch = 150.0 + 12.0 * static_cast<double>(sentence % 3) - 8.0 * inCycle;
            // The phase is the integral of the pitch, so the falling pitch does not click.
            const double phase = 2 * std::numbers::pi * (pitch * inCycle + 4.0 * inCycle * inCycle);
            double voice = 0;
            for (int h = 1; h <= 6; ++h) voice += std::sin(h * phase) / h;
            value = 5200.0 * syllable * fade * voice / 2.45;
        } else {
            // The room between sentences: a faint hiss, well below the speech level.
            const std::uint32_t n = static_cast<std::uint32_t>(first + i) * 2654435761u;
            value = static_cast<double>(static_cast<int>(n >> 24) - 128) * 0.15;
        }
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
        pcm[static_cast<std::size_t>(i) * 2] = static_cast<char>(static_cast<std::uint16_t>(s) & 0xff);
        pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
    return pcm;
}

void DemoAudioSource::start(std::function<void(std::string error)> done) {
    stop();
    {
        std::lock_guard g(mutex_);
        stopping_ = false;
    }
    worker_ = std::thread([this] { run(); });
    done({});
}

void DemoAudioSource::stop() {
    {
        std::lock_guard g(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // After stop() returns no chunk is delivered; stop() is never called on the worker.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void DemoAudioSource::run() {
    const int chunk = static_cast<int>(rate_ * chunkSeconds);
    std::int64_t position = 0;
    // A device delivers on its own clock; this one paces itself like one.
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
        }
        const std::string pcm = render(rate_, position, chunk);
        position += chunk;
        if (onPCM) onPCM(pcm);
        due += std::chrono::microseconds(static_cast<std::int64_t>(chunkSeconds * 1e6));
    }
}

}  // namespace quelm
