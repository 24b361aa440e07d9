/*
 * Adapts a FileAudioSource to AudioSource: sound passes straight to onPCM, and a stop reason of
 * kEnded calls onEnded while any other reason reaches onStopped.
 */
#include "app/FileInputSource.h"

#include "audio/FileAudioSource.h"

namespace quelm {

FileInputSource::FileInputSource(const std::string& path, double speed)
    : file_(std::make_unique<FileAudioSource>(path, speed)) {
    // The handlers are read at each call, so they may be set after construction.
    file_->onPCM = [this](std::string_view pcm) {
        if (onPCM) onPCM(pcm);
    };
    file_->onStopped = [this](const std::string& reason) {
        if (reason == FileAudioSource::kEnded) {
            if (onEnded) onEnded();
        } else if (onStopped) {
            onStopped(reason);
        }
    };
}

FileInputSource::~FileInputSource() { file_->stop(); }

int FileInputSource::sampleRate() const { return file_->sampleRate(); }

void FileInputSource::start(std::function<void(std::string error)> done) { file_->start(std::move(done)); }

void FileInputSource::stop() { file_->stop(); }

}  // namespace quelm
