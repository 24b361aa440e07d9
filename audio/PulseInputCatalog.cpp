/*
 * Keeps the owner's onChanged supplied with the sound server's current outputs, microphones and
 * playing applications. start() creates the threaded mainloop on first use, then connects a
 * context under its lock. Once the context is ready it subscribes to sink, source and sink-input
 * events, and each event runs refresh(), which requests all three lists at once. The list
 * callbacks fill outputs, mics and apps, and the last list to end merges them and reports the
 * result only when it differs from the previous report. A failed or ended connection reports an
 * empty list and reconnects two seconds later for as long as running is set.
 */
#include "audio/PulseInputCatalog.h"

#include "audio/PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>

namespace quelm {

namespace {

// Delay before reconnecting after a lost or failed connection; libpulse time values are in
// microseconds, so this is two seconds.
constexpr pa_usec_t kReconnectDelay = 2 * PA_USEC_PER_SEC;

}  // namespace

// Lives on the mainloop thread; every field is guarded by the mainloop lock.
struct PulseInputCatalog::Connection {
    PulseInputCatalog* self;
    pa_threaded_mainloop* loop = nullptr;
    // startPulseLoop requires a deferred event; start() gives it a no-op callback, and nothing in
    // this file enables it.
    pa_defer_event* unusedEvent = nullptr;
    pa_context* ctx = nullptr;
    // Pending reconnect timer or null; lost() replaces it, and onRetry and stop() clear it.
    pa_time_event* retry = nullptr;
    // stop() clears this, so a reconnect timer that fires afterwards returns without connecting.
    bool running = false;
    // Cleared by start(), so a new run's first listing is delivered even when it equals the last
    // list of the previous run.
    bool reported = false;

    // One listing: three lists asked for at once, reported when all have ended.
    int outstanding = 0;
    bool again = false;  // a change arrived while listing
    std::vector<InputEntry> outputs, mics, apps;
    std::vector<InputEntry> last;

    explicit Connection(PulseInputCatalog* owner) : self(owner) {}

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    // Two listings in a row with the same devices produce one call, because the second one equals
    // last.
    void report(std::vector<InputEntry> entries) {
        if (reported && entries == last) return;
        reported = true;
        last = entries;
        if (self->onChanged) self->onChanged(entries);
    }

    void connect() {
        // The comma operator installs the state callback before connecting. A failed allocation or
        // an immediate connect failure takes the same lost() path as a connection dropped later.
        ctx = newQuelmContext(api());
        if (!ctx || (pa_context_set_state_callback(ctx, onState, this),
                     pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0))
            lost();
    }

    void disconnect() {
        if (!ctx) return;
        // The callbacks are cleared before disconnecting, so this context's final state changes
        // never reach onState or refresh().
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        ctx = nullptr;
    }

    // No server (or it went away): nothing to offer; try again a little later.
    void lost() {
        // An empty report is suppressed if the last report was already empty; any pending timer is
        // replaced, so only one retry is ever scheduled.
        report({});
        if (retry) api()->time_free(retry);
        timeval tv;
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, kReconnectDelay);
        retry = api()->time_new(api(), &tv, onRetry, this);
    }

    // The timer fires once: it is freed and cleared, and if still running the old context is
    // dropped and a fresh one connected.
    static void onRetry(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* userdata) {
        auto* c = static_cast<Connection*>(userdata);
        api->time_free(e);
        c->retry = nullptr;
        if (!c->running) return;
        c->disconnect();
        c->connect();
    }

    // While lists are still outstanding this only sets again, so a burst of events costs at most
    // one extra listing after the current one ends.
    void refresh() {
        if (!ctx || pa_context_get_state(ctx) != PA_CONTEXT_READY) return;
        if (outstanding > 0) {
            again = true;
            return;
        }
        outputs.clear();
        mics.clear();
        apps.clear();
        again = false;
        // Each returned operation is counted and released at once. A list that cannot be requested
        // is skipped, so outstanding may be below three.
        for (pa_operation* o : {pa_context_get_sink_info_list(ctx, onSink, this),
                                pa_context_get_source_info_list(ctx, onSource, this),
                                pa_context_get_sink_input_info_list(ctx, onSinkInput, this)}) {
            if (!o) continue;
            ++outstanding;
            pa_operation_unref(o);
        }
    }

    // Runs once per list end, and only the last end acts. If again is set, the partial lists are
    // dropped and a fresh listing starts instead of reporting stale data.
    void listEnded() {
        if (--outstanding > 0) return;
        if (again) {
            refresh();
            return;
        }
        std::vector<InputEntry> all = outputs;
        all.insert(all.end(), mics.begin(), mics.end());
        all.insert(all.end(), apps.begin(), apps.end());
        report(std::move(all));
    }

    static std::string labelOf(const char* description, const char* name) {
        return description && *description ? description : name;
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* c = static_cast<Connection*>(userdata);
        // A nonzero eol marks the end of this list and counts once toward outstanding.
        if (eol != 0) return c->listEnded();
        if (info && info->name)
            c->outputs.push_back({{InputChoice::Kind::output, info->name}, labelOf(info->description, info->name), {}});
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* c = static_cast<Connection*>(userdata);
        if (eol != 0) return c->listEnded();
        // The monitor of an output is that output's sound, not a microphone.
        if (info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
            c->mics.push_back({{InputChoice::Kind::mic, info->name}, labelOf(info->description, info->name), {}});
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* c = static_cast<Connection*>(userdata);
        if (eol != 0) return c->listEnded();
        if (!info || info->corked) return;  // paused: not playing sound now
        const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
        const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID);
        // Our own playback is no application to listen to.
        if (!name || !*name || (id && std::string(id) == "quelm")) return;
        // Streams are merged by application name: two streams named Foo give one entry, which
        // keeps the first stream's icon.
        const bool known = std::any_of(c->apps.begin(), c->apps.end(),
                                       [&](const InputEntry& e) { return e.choice.name == name; });
        if (known) return;
        const char* icon = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ICON_NAME);
        c->apps.push_back({{InputChoice::Kind::application, name}, name, icon ? icon : ""});
    }

    static void onState(pa_context* ctx, void* userdata) {
        auto* c = static_cast<Connection*>(userdata);
        switch (pa_context_get_state(ctx)) {
        // The outcome of the subscribe operation is not waited for; the first listing starts at
        // once.
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(ctx, onEvent, c);
            auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                            PA_SUBSCRIPTION_MASK_SINK_INPUT);
            if (pa_operation* o = pa_context_subscribe(ctx, mask, nullptr, nullptr)) pa_operation_unref(o);
            c->refresh();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The count is reset so the next connection's refresh() is not blocked by lists still
            // counted against this context.
            c->outstanding = 0;
            c->lost();
            break;
        default:
            break;
        }
    }

    // Every subscribed event triggers a full relisting, whatever its type or index.
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
        static_cast<Connection*>(userdata)->refresh();
    }
};

PulseInputCatalog::PulseInputCatalog() : connection_(std::make_unique<Connection>(this)) {}

PulseInputCatalog::~PulseInputCatalog() {
    stop();
    freePulseLoop(connection_->loop, connection_->unusedEvent);
}

// The mainloop is created on the first start() and kept across stop() and start(). If it cannot be
// created, the owner gets one empty list on the calling thread.
void PulseInputCatalog::start() {
    Connection& c = *connection_;
    if (!c.loop) {
        auto nothing = [](pa_mainloop_api*, pa_defer_event*, void*) {};
        if (!startPulseLoop(kThreadName, nothing, nullptr, c.loop, c.unusedEvent)) {
            if (onChanged) onChanged({});
            return;
        }
    }
    pa_threaded_mainloop_lock(c.loop);
    // A second start() during a run does nothing.
    if (!c.running) {
        c.running = true;
        c.reported = false;
        c.connect();
    }
    pa_threaded_mainloop_unlock(c.loop);
}

void PulseInputCatalog::stop() {
    Connection& c = *connection_;
    if (!c.loop) return;
    // stop() may run on the mainloop thread itself, for example from onChanged, where the lock is
    // already held and must not be taken again.
    const bool inThread = pa_threaded_mainloop_in_thread(c.loop);
    if (!inThread) pa_threaded_mainloop_lock(c.loop);
    c.running = false;
    if (c.retry) c.api()->time_free(c.retry);
    c.retry = nullptr;
    c.disconnect();
    c.outstanding = 0;
    if (!inThread) pa_threaded_mainloop_unlock(c.loop);
}

}  // namespace quelm
