#pragma once

#include "audio/AudioSource.h"

#include <functional>
#include <memory>
#include <string>

namespace quelm {

class FileAudioSource;

// A sound file listened to as if it were captured (the terminal session's
// --input file:PATH). The end of the file is not a lost source but the natural
// end of the session: it goes to `onEnded` instead of `onStopped`.
class FileInputSource final : public AudioSource {
public:
    FileInputSource(const std::string& path, double speed);
    ~FileInputSource() override;

    // Called once, on any thread, when the whole file has been delivered.
    std::function<void()> onEnded;

    int sampleRate() const override;
    void start(std::function<void(std::string error)> done) override;
    void stop() override;

private:
    std::unique_ptr<FileAudioSource> file_;
};

}  // namespace quelm
