/*
 * Plays a sound file to the default output through PulseAudio's threaded mainloop. play() stops
 * any earlier playback, starts the loop if needed, rewinds the file and creates a Run, which
 * connects a context and then a playback stream whose write callback reads float frames straight
 * from the file. A short read starts a drain; the drain's end, a failure or the connect timeout
 * calls finish, which only marks the run and enables the notice event, so runNotices tears it down
 * and calls onFinished. stop() tears any run down under the mainloop lock without reporting.
 */
#include "audio/FilePlayer.h"
#include "audio/PulseLoop.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sndfile.h>

#include <vector>

namespace quelm {

// One playback: a connection, its stream and where the file is read. Lives on
// the mainloop thread, guarded by the mainloop lock. Callbacks only mark the run
// as ended; it is released at top level (runNotices or stop()), never from
// inside a libpulse callback.
struct FilePlayer::Run {
    // The owner, for its loop, file, rate and channel count.
    FilePlayer* self;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    // The pending drain; while set, onWrite writes nothing more.
    pa_operation* drain = nullptr;
    // The connection deadline; freed once the stream is ready.
    pa_time_event* timer = nullptr;
    std::vector<float> buffer;
    // Set once by finish; callbacks check it, so events after the first ending are ignored.
    bool ended = false;
    // What onFinished receives once the run is released.
    bool successfully = false;

    explicit Run(FilePlayer* owner) : self(owner) {}

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(self->loop_); }

    void connect() {
        ctx = newQuelmContext(api());
        if (!ctx) {
            finish(false);
            return;
        }
        pa_context_set_state_callback(ctx, onContextState, this);
        auto usec = static_cast<pa_usec_t>(kConnectTimeoutSeconds * PA_USEC_PER_SEC);
        // The deadline covers the context and the stream: it is freed only at PA_STREAM_READY, and
        // if it fires first the run fails.
        timer = pa_context_rttime_new(ctx, pa_rtclock_now() + usec, onTimeout, this);
        // No sound server is spawned when none runs.
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) finish(false);
    }

    void openStream() {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        // The file's own rate and channels, checked against the server's limits in open(), so
        // frames are written unconverted.
        sampleFormat.rate = static_cast<uint32_t>(self->sampleRate_);
        sampleFormat.channels = static_cast<uint8_t>(self->channels_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        stream = pa_stream_new_with_proplist(ctx, "session recording", &sampleFormat, nullptr, props);
        pa_proplist_free(props);
        if (!stream) {
            finish(false);
            return;
        }
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_write_callback(stream, onWrite, this);
        pa_buffer_attr attr;
        // -1 leaves a field to the server's default.
        attr.maxlength = static_cast<uint32_t>(-1);
        // A quarter second ahead: enough against underruns, and stop() is heard at once anyway.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(250 * PA_USEC_PER_MSEC, &sampleFormat));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            finish(false);
    }

    void freeTimer() {
        if (timer) api()->time_free(timer);
        timer = nullptr;
    }

    // Only at top level.
    void teardown() {
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        freeTimer();
        if (stream) {
            // Callbacks are cleared before the unref so none can reach a Run about to be deleted.
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            // Only a stream still connecting or ready is disconnected.
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
    }

    void finish(bool ok) {
        if (ended) return;
        ended = true;
        successfully = ok;
        // Deferred so the release happens after the current callback has returned.
        api()->defer_enable(self->noticeEvent_, 1);
    }

    // Everything is written: let the server play out what it holds, then report.
    void startDrain(pa_stream* s) {
        // Nothing more is written once the end is reached.
        pa_stream_set_write_callback(s, nullptr, nullptr);
        drain = pa_stream_drain(s, onDrained, this);
        if (!drain) finish(false);
    }

    static void onContextState(pa_context* c, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended) return;
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // The stream is opened once even if READY is reported again.
            if (!r->stream) r->openStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            r->finish(false);
            break;
        default:
            break;
        }
    }

    static void onStreamState(pa_stream* s, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended) return;
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            r->freeTimer();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            r->finish(false);
            break;
        default:
            break;
        }
    }

    static void onWrite(pa_stream* s, size_t nbytes, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended || r->drain) return;
        FilePlayer* self = r->self;
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->channels_);
        // Bytes become whole frames: 4000 bytes with 2 channels (8 bytes a frame) are 500 frames;
        // less than one frame writes nothing now.
        const auto wanted = static_cast<sf_count_t>(nbytes / frameBytes);
        if (wanted == 0) return;
        r->buffer.resize(static_cast<std::size_t>(wanted) * static_cast<std::size_t>(self->channels_));
        const sf_count_t got = sf_readf_float(self->file_, r->buffer.data(), wanted);
        // A read of zero frames skips the write and goes straight to draining.
        if (got > 0 &&
            pa_stream_write(s, r->buffer.data(), static_cast<std::size_t>(got) * frameBytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            r->finish(false);
            return;
        }
        // A short read is the end of the file (or a read error, which ends it just the same).
        if (got < wanted) r->startDrain(s);
    }

    static void onDrained(pa_stream*, int success, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        // Released here, so teardown does not cancel an operation already complete.
        if (r->drain) {
            pa_operation_unref(r->drain);
            r->drain = nullptr;
        }
        r->finish(success != 0);
    }

    static void onTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        // The fired event is freed here and timer cleared, so freeTimer does not free it again.
        api->time_free(e);
        r->timer = nullptr;
        r->finish(false);
    }
};

std::unique_ptr<FilePlayer> FilePlayer::open(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    // Rates and channel counts the server cannot take, or a negative length, refuse the file.
    if (info.samplerate <= 0 || static_cast<unsigned>(info.samplerate) > PA_RATE_MAX || info.channels <= 0 ||
        static_cast<unsigned>(info.channels) > PA_CHANNELS_MAX || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }
    return std::unique_ptr<FilePlayer>(new FilePlayer(file, info.samplerate, info.channels, info.frames));
}

FilePlayer::FilePlayer(SNDFILE* file, int sampleRate, int channels, std::int64_t frames)
    : file_(file), sampleRate_(sampleRate), channels_(channels), frames_(frames) {}

FilePlayer::~FilePlayer() {
    stop();
    // The run goes first, as its write callback reads file_; the file closes last.
    freePulseLoop(loop_, noticeEvent_);
    sf_close(file_);
}

bool FilePlayer::ensureLoop() {
    // Started once and kept for later plays.
    return loop_ || startPulseLoop("quelm.player", runNotices, this, loop_, noticeEvent_);
}

void FilePlayer::play() {
    stop();
    if (!ensureLoop()) {
        // Reported at once on the caller's thread when no loop can run.
        if (onFinished) onFinished(false);
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    // Each play starts from the beginning of the file.
    sf_seek(file_, 0, SEEK_SET);
    run_ = new Run(this);
    run_->connect();
    pa_threaded_mainloop_unlock(loop_);
}

void FilePlayer::stop() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (run_) {
        run_->teardown();
        delete run_;
        run_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
}

// Top level of the player's thread: release an ended run, then report how it ended.
void FilePlayer::runNotices(pa_mainloop_api* api, pa_defer_event* e, void* userdata) {
    auto* self = static_cast<FilePlayer*>(userdata);
    // Disabled so the notice fires once per finish.
    api->defer_enable(e, 0);
    // stop() may already have released the run.
    if (!self->run_ || !self->run_->ended) return;
    const bool successfully = self->run_->successfully;
    self->run_->teardown();
    delete self->run_;
    self->run_ = nullptr;
    // Called on the mainloop thread, after the run is gone, so onFinished may call play() again.
    if (self->onFinished) self->onFinished(successfully);
}

}  // namespace quelm
