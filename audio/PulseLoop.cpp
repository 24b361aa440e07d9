/*
 * Thin helpers around the libpulse threaded mainloop: one creates and starts a loop with a single
 * disabled deferred event, one stops and frees it, and one makes a context labelled with the
 * program's name.
 */
#include "audio/PulseLoop.h"

namespace quelm {

bool startPulseLoop(const char* threadName, pa_defer_event_cb_t notices, void* userdata,
                    pa_threaded_mainloop*& loop, pa_defer_event*& noticeEvent) {
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    pa_threaded_mainloop_set_name(loop, threadName);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    noticeEvent = api->defer_new(api, notices, userdata);
    // The event starts disabled; while enabled, a deferred event runs on every loop iteration.
    api->defer_enable(noticeEvent, 0);
    if (pa_threaded_mainloop_start(loop) < 0) {
        api->defer_free(noticeEvent);
        noticeEvent = nullptr;
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        return false;
    }
    return true;
}

void freePulseLoop(pa_threaded_mainloop*& loop, pa_defer_event*& noticeEvent) {
    if (!loop) return;
    // The thread is stopped before the event is freed, so the callback cannot run during or after
    // the free.
    pa_threaded_mainloop_stop(loop);
    if (noticeEvent) pa_threaded_mainloop_get_api(loop)->defer_free(noticeEvent);
    pa_threaded_mainloop_free(loop);
    noticeEvent = nullptr;
    loop = nullptr;
}

pa_context* newQuelmContext(pa_mainloop_api* api) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quelm");
    // The catalog skips sink inputs that carry this application id, so the program's own playback
    // is not offered as an application.
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quelm");
    pa_context* ctx = pa_context_new_with_proplist(api, "Quelm", props);
    pa_proplist_free(props);
    return ctx;
}

}  // namespace quelm
