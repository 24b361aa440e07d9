#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/PcmConversion.h"

namespace quelm {

// An AudioSource that plays a sound file (anything libsndfile reads) as if it
// were being captured: chunks of 20 ms, converted on a thread of its own through
// the same conversion as the capture sources, paced in real time or faster.
// When the file is used up, onStopped reports kEnded. For tests, demos and replays.
class FileAudioSource : public AudioSource {
public:
    static constexpr const char* kEnded = "the audio file ended";
    static constexpr const char* kUnreadable = "the audio file could not be read";

    // `speed` 1 plays in real time, 4 four times as fast; 0 as fast as the consumer takes it.
    explicit FileAudioSource(std::string path, double speed = 1.0,
                             DownmixForm form = DownmixForm::scaleThenClamp);
    ~FileAudioSource() override;

    // The file's own rate once started.
    int sampleRate() const override { return sampleRate_.load(); }
    void start(std::function<void(std::string error)> done) override;
    void stop() override;

private:
    struct Run {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
    };

    void play(std::shared_ptr<Run> run, void* file, int channels, std::function<void(std::string)> done);
    void reapRetired();

    const std::string path_;
    const double speed_;
    const DownmixForm form_;
    std::atomic<int> sampleRate_{48000};

    std::mutex control_;
    std::shared_ptr<Run> run_;
    std::thread worker_;
    // Workers told to stop from their own thread; joined from another one later.
    std::vector<std::thread> retired_;
};

}  // namespace quelm
