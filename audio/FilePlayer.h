#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sf_private_tag;
struct pa_threaded_mainloop;
struct pa_defer_event;
struct pa_mainloop_api;

namespace quelm {

// Plays one sound file (a session's CAF recording, or anything libsndfile reads)
// on the default output: libsndfile decodes it, a libpulse playback stream plays
// it, on a thread of the player's own. Plain C++, no Qt.
class FilePlayer {
public:
    // Called once per play() when playback ends by itself: true at the end of the
    // file, false when the sound server could not play it or went away. Runs on
    // the player's thread (inside play() only when no thread could be started);
    // it must not stop or destroy the player (post instead). Never called for a
    // run ended by stop().
    std::function<void(bool successfully)> onFinished;

    // Opens a file for playback; nullptr when it cannot be read as audio.
    static std::unique_ptr<FilePlayer> open(const std::string& path);
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Starts playing from the beginning (stopping a run in progress). Returns at
    // once; connecting to the sound server happens on the player's thread.
    void play();
    // Stops at once; safe when not playing. Synchronous: once it returns nothing
    // more is played and onFinished is not called for the stopped run.
    void stop();

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }

    // How long play() waits for the sound server before giving up.
    static constexpr double kConnectTimeoutSeconds = 5.0;

private:
    struct Run;

    FilePlayer(sf_private_tag* file, int sampleRate, int channels, std::int64_t frames);
    bool ensureLoop();
    static void runNotices(pa_mainloop_api* api, pa_defer_event* e, void* userdata);

    sf_private_tag* file_;
    const int sampleRate_;
    const int channels_;
    const std::int64_t frames_;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_defer_event* noticeEvent_ = nullptr;
    // Guarded by the mainloop lock.
    Run* run_ = nullptr;
};

}  // namespace quelm
