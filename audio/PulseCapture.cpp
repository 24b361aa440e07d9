#include "audio/PulseCapture.h"

#include "audio/AudioLog.h"
#include "audio/PulseLoop.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <cctype>
#include <utility>

namespace quelm {

namespace {

const char* const kStoppedBeforeStart = "stopped before capture began";

std::string lowerError(int err) {
    std::string text = pa_strerror(err) ? pa_strerror(err) : "audio capture failed";
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

}  // namespace

// One connection to the server and what it records. Lives on the mainloop
// thread; every field is guarded by the mainloop lock. Callbacks only mark the
// run as ended: the context and dropped streams are released at top level
// (runNotices or stop()), never from inside a libpulse call.
struct PulseCapture::Run {
    struct Target {
        std::string source;
        pa_sample_spec sampleFormat{};
        pa_channel_map map{};
        uint32_t monitorStream = PA_INVALID_INDEX;  // one application's stream on that output
    };
    using Kind = InputChoice::Kind;

    PulseCapture* self;
    pa_context* ctx = nullptr;
    pa_stream* current = nullptr;
    pa_stream* pending = nullptr;  // opened on a new default device; replaces `current` once ready
    std::string currentSource;
    std::string pendingSource;
    uint32_t currentMonitor = PA_INVALID_INDEX;
    uint32_t pendingMonitor = PA_INVALID_INDEX;
    InputChoice choice;
    bool fellBack = false;   // the chosen device was missing: its kind's default is used
    bool waiting = false;    // the chosen application plays nothing now
    int appFailures = 0;     // streams on the application that failed in a row
    uint32_t runRate = 0;    // the rate of the run's first stream; later ones keep it
    // The application's stream found by the last listing, and its output.
    uint32_t foundInput = PA_INVALID_INDEX;
    uint32_t foundSink = PA_INVALID_INDEX;
    bool foundTracked = false;
    std::vector<pa_stream*> dropped;
    pa_operation* op = nullptr;
    pa_time_event* timer = nullptr;
    std::function<void(std::string)> done;  // until the start is reported
    bool starting = true;
    bool delivering = false;  // set once the caller has heard of the successful start
    bool reopening = false;   // the stream was lost; a new one is being opened
    bool ended = false;

    explicit Run(PulseCapture* owner) : self(owner), choice(owner->choice_) {}

    Kind kind() const { return fellBack ? choice.defaultOfKind().kind : choice.kind; }
    bool named() const { return kind() == Kind::output || kind() == Kind::mic; }

    void event(SourceEvent e) {
        self->notify({false, [fn = self->owner_.onEvent, e](const std::string&) {
                          if (fn) fn(e);
                      },
                      {}});
    }

    // The chosen device is not there: its kind's default stands in, and the owner hears of it.
    void fallBack() {
        fellBack = true;
        event(SourceEvent::fellBackToDefault);
        resolve();
    }

    const PulseCapturePolicy& policy() const { return self->policy_; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(self->loop_); }

    std::string mapError(int err, const std::string& fallback) const {
        switch (err) {
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY:
            return policy().denied;
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_VERSION:
            return policy().noServer;
        case PA_ERR_NOENTITY:
            return policy().noDevice;
        case PA_ERR_TIMEOUT:
            return policy().timedOut;
        default:
            return fallback;
        }
    }

    void connect() {
        ctx = newQuelmContext(api());
        if (!ctx) {
            finishStart(policy().noServer);
            return;
        }
        pa_context_set_state_callback(ctx, onContextState, this);
        auto usec = static_cast<pa_usec_t>(self->startTimeout_ * PA_USEC_PER_SEC);
        timer = pa_context_rttime_new(ctx, pa_rtclock_now() + usec, onStartTimeout, this);
        // Never spawn a server of our own: capture is only meaningful from the user's.
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            finishStart(mapError(pa_context_errno(ctx), policy().noServer));
    }

    void releaseOp(bool cancel) {
        if (!op) return;
        if (cancel && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        op = nullptr;
    }

    void freeTimer() {
        if (timer) api()->time_free(timer);
        timer = nullptr;
    }

    // Takes a stream out of use at once; it is released later at top level.
    void dropStream(pa_stream*& s) {
        if (!s) return;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
        dropped.push_back(s);
        s = nullptr;
        self->wakeHousekeeping();
    }

    void releaseDropped() {
        for (pa_stream* s : dropped) pa_stream_unref(s);
        dropped.clear();
    }

    // Releases everything; only at top level.
    void teardown() {
        dropStream(current);
        dropStream(pending);
        releaseDropped();
        releaseOp(true);
        freeTimer();
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
    }

    void finishStart(std::string error) {
        if (!done) return;
        freeTimer();
        starting = false;
        auto fn = std::move(done);
        done = nullptr;
        if (!error.empty()) {
            ended = true;
        } else if (current) {
            self->sampleRate_ = static_cast<int>(pa_stream_get_sample_spec(current)->rate);
        }
        if (AudioLog::on())
            AudioLog::write(error.empty() ? "capture started on " + currentSource + " at " +
                                                std::to_string(self->sampleRate_.load()) + " Hz"
                                          : "capture did not start: " + error);
        self->notify({true, std::move(fn), std::move(error)});
    }

    // Capture ended without being asked to.
    void end(std::string reason) {
        if (ended) return;
        if (starting) {
            finishStart(std::move(reason));
            return;
        }
        ended = true;
        if (AudioLog::on()) AudioLog::write("capture ended: " + reason);
        self->notify({false, self->owner_.onStopped, std::move(reason)});
    }

    void resolve() {
        if (ended || !ctx) return;
        releaseOp(true);
        switch (kind()) {
        case Kind::output:
            op = pa_context_get_sink_info_by_name(ctx, choice.name.c_str(), onSinkInfo, this);
            break;
        case Kind::mic:
            op = pa_context_get_source_info_by_name(ctx, choice.name.c_str(), onSourceInfo, this);
            break;
        case Kind::application:
            foundInput = foundSink = PA_INVALID_INDEX;
            foundTracked = false;
            op = pa_context_get_sink_input_info_list(ctx, onSinkInputInfo, this);
            break;
        default:
            op = pa_context_get_server_info(ctx, onServerInfo, this);
            break;
        }
        if (!op) end(policy().serverLost);
    }

    // The application plays nothing now: no stream, and the run waits for it.
    void applicationGone() {
        dropStream(current);
        dropStream(pending);
        currentMonitor = pendingMonitor = PA_INVALID_INDEX;
        if (starting) finishStart({});
        if (!waiting) {
            waiting = true;
            event(SourceEvent::waitingForApplication);
        }
    }

    void targetUnavailable() {
        if (named()) {
            dropStream(current);
            dropStream(pending);
            fallBack();
            return;
        }
        if (!current && !pending) {
            if (starting)
                finishStart(policy().noDevice);
            else
                end(policy().followDefault ? policy().noDevice : policy().deviceLost);
            return;
        }
        // Following the output keeps what it has; a microphone that is no longer the default has changed.
        if (!policy().followDefault) end(policy().deviceLost);
    }

    void useTarget(const Target& t) {
        if (ended) return;
        if (!current && !pending) {
            openStream(t, false);
            return;
        }
        const std::string& have = pending ? pendingSource : currentSource;
        const uint32_t haveMonitor = pending ? pendingMonitor : currentMonitor;
        if (t.source == have && t.monitorStream == haveMonitor) return;
        if (kind() == Kind::application) {
            openStream(t, true);
            return;
        }
        if (!policy().followDefault) {
            end(policy().deviceLost);
            return;
        }
        openStream(t, true);
    }

    void openStream(const Target& t, bool asPending) {
        pa_stream* s = pa_stream_new(ctx, policy().streamName, &t.sampleFormat, &t.map);
        if (!s) {
            streamFailed(pa_context_errno(ctx), asPending);
            return;
        }
        pa_stream_set_state_callback(s, onStreamState, this);
        pa_stream_set_read_callback(s, onRead, this);
        // Only that application's stream, not the mix of everything on its output.
        if (t.monitorStream != PA_INVALID_INDEX) pa_stream_set_monitor_stream(s, t.monitorStream);
        if (runRate == 0) runRate = t.sampleFormat.rate;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(policy().fragmentFrames * pa_frame_size(&t.sampleFormat));
        // DONT_MOVE: when the device goes away the server must not quietly hand us another one;
        // we decide where to go (or report the change) ourselves.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(s, t.source.c_str(), &attr, flags) < 0) {
            int err = pa_context_errno(ctx);
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_set_read_callback(s, nullptr, nullptr);
            dropped.push_back(s);
            streamFailed(err, asPending);
            return;
        }
        if (asPending) {
            dropStream(pending);
            pending = s;
            pendingSource = t.source;
            pendingMonitor = t.monitorStream;
        } else {
            current = s;
            currentSource = t.source;
            currentMonitor = t.monitorStream;
        }
    }

    void streamFailed(int err, bool wasPending) {
        if (AudioLog::on())
            AudioLog::write(std::string(wasPending ? "the new" : "the") + " capture stream failed: " + lowerError(err));
        if (kind() == Kind::application) {
            // The stream ends with the application's own (it stopped, or moved to another
            // output): look for it again, unless streams on it keep failing.
            if (++appFailures > 3) {
                if (starting)
                    finishStart(mapError(err, lowerError(err)));
                else
                    end(policy().noDevice);
                return;
            }
            resolve();
            return;
        }
        if (wasPending) return;  // keep recording the old device
        if (named()) {
            resolve();  // gone: the lookup falls back to the default
            return;
        }
        if (starting) {
            finishStart(mapError(err, lowerError(err)));
            return;
        }
        if (!policy().followDefault || reopening) {
            end(policy().followDefault ? policy().noDevice : policy().deviceLost);
            return;
        }
        reopening = true;
        resolve();
    }

    static void onContextState(pa_context* c, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended) return;
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(c, onSubscribe, r);
            auto mask = PA_SUBSCRIPTION_MASK_SERVER;
            if (r->choice.kind == Kind::application)
                mask = static_cast<pa_subscription_mask_t>(mask | PA_SUBSCRIPTION_MASK_SINK_INPUT);
            if (pa_operation* o = pa_context_subscribe(c, mask, nullptr, nullptr))
                pa_operation_unref(o);
            r->resolve();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (r->starting)
                r->finishStart(r->mapError(pa_context_errno(c), r->policy().noServer));
            else
                r->end(r->policy().serverLost);
            break;
        default:
            break;
        }
    }

    static void onSubscribe(pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        // A server change is how a new default device shows; streams coming and going
        // are how the chosen application starts, stops and moves.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if ((facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) && !r->ended)
            r->resolve();
    }

    static void onServerInfo(pa_context* c, const pa_server_info* info, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        r->releaseOp(false);
        if (r->ended) return;
        bool output = r->policy().device == PulseCapturePolicy::Device::defaultOutputMonitor;
        const char* name = info ? (output ? info->default_sink_name : info->default_source_name) : nullptr;
        if (!name || !*name) {
            r->targetUnavailable();
            return;
        }
        r->op = output ? pa_context_get_sink_info_by_name(c, name, onSinkInfo, r)
                       : pa_context_get_source_info_by_name(c, name, onSourceInfo, r);
        if (!r->op) r->targetUnavailable();
    }

    Target targetFor(const char* source, const pa_sample_spec& native, const pa_channel_map& nativeMap) const {
        Target t;
        t.source = source;
        t.sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        if (policy().fixedRate > 0) {
            t.sampleFormat.rate = static_cast<uint32_t>(policy().fixedRate);
            t.sampleFormat.channels = 2;
            pa_channel_map_init_stereo(&t.map);
        } else {
            // A device that stands in for the first keeps the run's rate: the engine was started at it.
            t.sampleFormat.rate = runRate ? runRate : native.rate;
            t.sampleFormat.channels = native.channels;
            t.map = nativeMap;
            if (!pa_channel_map_compatible(&t.map, &t.sampleFormat))
                pa_channel_map_init_extend(&t.map, t.sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        }
        return t;
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (eol > 0) return;
        r->releaseOp(false);
        if (r->ended) return;
        const bool app = r->kind() == Kind::application;
        if (!info || !info->monitor_source_name) {
            if (app)
                r->applicationGone();
            else
                r->targetUnavailable();
            return;
        }
        Target t = r->targetFor(info->monitor_source_name, info->sample_spec, info->channel_map);
        if (app) t.monitorStream = r->foundInput;
        r->useTarget(t);
    }

    // One entry of the list of playing streams; the list ends with eol > 0.
    static void onSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended) return;
        if (eol == 0 && info) {
            const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
            if (!name || r->choice.name != name || r->foundTracked) return;
            // The stream already recorded wins; otherwise the first one found.
            r->foundTracked = info->index == r->currentMonitor || info->index == r->pendingMonitor;
            if (r->foundTracked || r->foundInput == PA_INVALID_INDEX) {
                r->foundInput = info->index;
                r->foundSink = info->sink;
            }
            return;
        }
        r->releaseOp(false);
        if (eol < 0 || r->foundInput == PA_INVALID_INDEX) {
            r->applicationGone();
            return;
        }
        r->op = pa_context_get_sink_info_by_index(c, r->foundSink, onSinkInfo, r);
        if (!r->op) r->end(r->policy().serverLost);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (eol > 0) return;
        r->releaseOp(false);
        if (r->ended) return;
        // A monitor as default input (a machine without a microphone) would capture what is
        // played, not the room: that is no microphone.
        if (!info || !info->name || info->monitor_of_sink != PA_INVALID_INDEX || info->sample_spec.rate == 0 ||
            info->sample_spec.channels == 0) {
            r->targetUnavailable();
            return;
        }
        r->useTarget(r->targetFor(info->name, info->sample_spec, info->channel_map));
    }

    static void onStreamState(pa_stream* s, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        if (r->ended) return;
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            if (s == r->pending) {
                r->dropStream(r->current);
                r->current = s;
                r->currentSource = std::move(r->pendingSource);
                r->currentMonitor = r->pendingMonitor;
                r->pending = nullptr;
                r->pendingMonitor = PA_INVALID_INDEX;
            }
            if (s == r->current) {
                r->reopening = false;
                r->appFailures = 0;
                if (r->starting) r->finishStart({});
                if (r->waiting) {
                    r->waiting = false;
                    r->event(SourceEvent::hearingApplication);
                }
            }
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            int err = pa_context_errno(pa_stream_get_context(s));
            if (s == r->pending) {
                r->dropStream(r->pending);
                r->streamFailed(err, true);
            } else if (s == r->current) {
                r->dropStream(r->current);
                r->streamFailed(err, false);
            }
            break;
        }
        default:
            break;
        }
    }

    static void onRead(pa_stream* s, size_t, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        PulseCapture* self = r->self;
        const bool deliver = r->delivering && !r->ended && s == r->current;
        const std::size_t channels = pa_stream_get_sample_spec(s)->channels;
        const std::uint64_t serial = self->serial_;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            // data is null for a hole in the stream: nothing to convert, but it must be dropped.
            if (deliver && data) deliverInterleaved(self->owner_.onPCM, data, bytes, channels, r->policy().form);
            if (self->serial_ != serial) return;  // stopped from inside onPCM
            pa_stream_drop(s);
        }
    }

    static void onStartTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
        auto* r = static_cast<Run*>(userdata);
        api->time_free(e);
        r->timer = nullptr;
        if (r->starting) r->finishStart(r->policy().timedOut);
    }
};

PulseCapture::PulseCapture(AudioSource& owner, PulseCapturePolicy policy, double startTimeoutSeconds)
    : owner_(owner), policy_(std::move(policy)), startTimeout_(startTimeoutSeconds),
      sampleRate_(policy_.fixedRate > 0 ? policy_.fixedRate : 48000),
      choice_(policy_.device == PulseCapturePolicy::Device::defaultInput ? InputChoice::microphone()
                                                                           : InputChoice::system()) {}

PulseCapture::~PulseCapture() {
    stop();
    freePulseLoop(loop_, noticeEvent_);
}

bool PulseCapture::ensureLoop() {
    return loop_ || startPulseLoop(policy_.threadName, runNotices, this, loop_, noticeEvent_);
}

void PulseCapture::start(std::function<void(std::string)> done) {
    stop();
    if (!ensureLoop()) {
        if (done) done(policy_.noServer);
        return;
    }
    const bool inThread = pa_threaded_mainloop_in_thread(loop_);
    if (!inThread) pa_threaded_mainloop_lock(loop_);
    ++serial_;
    run_ = new Run(this);
    run_->done = done ? std::move(done) : [](std::string) {};
    run_->connect();
    if (!inThread) pa_threaded_mainloop_unlock(loop_);
}

void PulseCapture::stop() {
    if (!loop_) return;
    std::vector<Notice> cancelled;
    const bool inThread = pa_threaded_mainloop_in_thread(loop_);
    if (!inThread) pa_threaded_mainloop_lock(loop_);
    if (run_) {
        ++serial_;
        run_->teardown();
        if (run_->done) cancelled.push_back({true, std::move(run_->done), kStoppedBeforeStart});
        delete run_;
        run_ = nullptr;
    }
    // A start not yet reported is answered now, so that `done` is still called exactly once.
    for (Notice& n : notices_) {
        if (!n.isDone) continue;
        if (n.text.empty()) n.text = kStoppedBeforeStart;
        cancelled.push_back(std::move(n));
    }
    notices_.clear();
    if (!inThread) pa_threaded_mainloop_unlock(loop_);
    for (Notice& n : cancelled)
        if (n.fn) n.fn(n.text);
}

void PulseCapture::notify(Notice notice) {
    notices_.push_back(std::move(notice));
    wakeHousekeeping();
}

void PulseCapture::wakeHousekeeping() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    api->defer_enable(noticeEvent_, 1);
}

// Top level of the mainloop thread: release what callbacks set aside, then tell the caller.
void PulseCapture::runNotices(pa_mainloop_api* api, pa_defer_event* e, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    api->defer_enable(e, 0);
    if (self->run_) {
        if (self->run_->ended)
            self->run_->teardown();
        else
            self->run_->releaseDropped();
    }
    while (!self->notices_.empty()) {
        Notice n = std::move(self->notices_.front());
        self->notices_.erase(self->notices_.begin());
        if (n.isDone && n.text.empty() && self->run_) self->run_->delivering = true;
        if (n.fn) n.fn(n.text);
    }
}

}  // namespace quelm
