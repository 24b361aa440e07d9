#include "demo/DemoAudioSource.h"

#include "demo/DemoRecording.h"

#include <chrono>

namespace quelm {

DemoAudioSource::DemoAudioSource(int sampleRate, double speed, Side side,
                                 std::shared_ptr<std::atomic<int>> computerPlaying)
    : rate_(sampleRate), speed_(speed), side_(side), computerPlaying_(std::move(computerPlaying)) {}

DemoAudioSource::DemoAudioSource(int sampleRate, double speed)
    : DemoAudioSource(sampleRate, speed, Side::computer, std::make_shared<std::atomic<int>>(0)) {}

DemoAudioSource::~DemoAudioSource() { stop(); }

void DemoAudioSource::start(std::function<void(std::string error)> done) {
    stop();
    {
        std::lock_guard g(mutex_);
        stopping_ = false;
    }
    if (side_ == Side::computer && !counted_) {
        counted_ = true;
        ++*computerPlaying_;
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
    if (counted_) {
        counted_ = false;
        --*computerPlaying_;
    }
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
        // Both sides start from the top of the loop together, so the replies fall in the pauses.
        const auto voice = side_ == Side::microphone && computerPlaying_->load() > 0 ? DemoRecording::Voice::user
                                                                                      : DemoRecording::Voice::conversation;
        const std::string pcm = DemoRecording::render(rate_, position, chunk, voice);
        position += chunk;
        if (onPCM) onPCM(pcm);
        due += std::chrono::microseconds(static_cast<std::int64_t>(chunkSeconds * 1e6 / speed_));
    }
}

}  // namespace quelm
