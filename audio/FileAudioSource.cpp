/*
 * Plays a sound file as an AudioSource on a worker thread. start() opens the file, records its
 * rate and launches play() with a fresh Run; play() reports success, reads 20 ms chunks, waits
 * until each is due at the chosen speed, passes it to onPCM and reports kEnded when the file runs
 * out. stop() sets the Run's flag, wakes the wait and joins the worker, or parks it in retired_
 * when called from the worker itself.
 */
#include "audio/FileAudioSource.h"

#include <sndfile.h>

#include <chrono>
#include <utility>

namespace quelm {

FileAudioSource::FileAudioSource(std::string path, double speed, DownmixForm form)
    : path_(std::move(path)), speed_(speed < 0 ? 0 : speed), form_(form) {}

FileAudioSource::~FileAudioSource() {
    stop();
    reapRetired();
}

void FileAudioSource::reapRetired() {
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(control_);
        retired.swap(retired_);
    }
    for (std::thread& t : retired)
        if (t.get_id() != std::this_thread::get_id()) t.join();
        else t.detach();  // its last act is returning
}

void FileAudioSource::start(std::function<void(std::string error)> done) {
    // Any earlier run is stopped and reaped first, so one worker plays at a time.
    stop();
    reapRetired();
    SF_INFO info{};
    SNDFILE* file = sf_open(path_.c_str(), SFM_READ, &info);
    if (!file || info.samplerate <= 0 || info.channels <= 0) {
        if (file) sf_close(file);
        if (done) done(kUnreadable);
        return;
    }
    sampleRate_ = info.samplerate;
    // Each run has its own flag, so a worker still sees its stop after a new start replaces run_.
    auto run = std::make_shared<Run>();
    std::lock_guard lock(control_);
    run_ = run;
    worker_ = std::thread(&FileAudioSource::play, this, run, static_cast<void*>(file), info.channels,
                          std::move(done));
}

void FileAudioSource::stop() {
    std::shared_ptr<Run> run;
    std::thread worker;
    {
        std::lock_guard lock(control_);
        run = std::move(run_);
        worker = std::move(worker_);
    }
    if (run) {
        std::lock_guard lock(run->mutex);
        run->stopping = true;
        run->wake.notify_all();
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        // Called from one of our own callbacks: the worker sees `stopping` as soon as it returns.
        std::lock_guard lock(control_);
        retired_.push_back(std::move(worker));
        return;
    }
    worker.join();
}

void FileAudioSource::play(std::shared_ptr<Run> run, void* handle, int channels,
                           std::function<void(std::string)> done) {
    auto* file = static_cast<SNDFILE*>(handle);
    const int rate = sampleRate_.load();
    // At 48000 Hz a chunk is 960 frames; rates below 50 give one-frame chunks.
    const sf_count_t chunkFrames = rate / 50 > 0 ? rate / 50 : 1;
    std::vector<float> buffer(static_cast<std::size_t>(chunkFrames * channels));
    auto stopping = [&] {
        std::lock_guard lock(run->mutex);
        return run->stopping;
    };

    if (done) done({});
    const auto begin = std::chrono::steady_clock::now();
    sf_count_t played = 0;
    bool ended = false;
    while (!stopping()) {
        sf_count_t frames = sf_readf_float(file, buffer.data(), chunkFrames);
        if (frames <= 0) {
            ended = true;
            break;
        }
        played += frames;
        if (speed_ > 0) {
            // A device hands a chunk over once it has been heard in full.
            auto due = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(played) / (rate * speed_)));
            std::unique_lock lock(run->mutex);
            // Returns true when stopping was set, leaving before the chunk is delivered.
            if (run->wake.wait_until(lock, due, [&] { return run->stopping; })) break;
        }
        deliverInterleaved(onPCM, buffer.data(), static_cast<std::size_t>(frames) * channels * sizeof(float),
                           static_cast<std::size_t>(channels), form_);
    }
    sf_close(file);
    // kEnded is reported only when the file ran out, not when stop() was asked.
    if (ended && !stopping() && onStopped) onStopped(kEnded);
}

}  // namespace quelm
