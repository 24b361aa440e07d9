#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

namespace quelm {

// The libpulse threaded main loop that capture and playback each run on, with one
// deferred event that runs `notices` on the loop's thread whenever it is enabled
// (it starts disabled). False, with nothing left allocated, when either cannot be had.
bool startPulseLoop(const char* threadName, pa_defer_event_cb_t notices, void* userdata,
                    pa_threaded_mainloop*& loop, pa_defer_event*& noticeEvent);

// Stops the loop's thread, then frees the event and the loop; nothing when none runs.
void freePulseLoop(pa_threaded_mainloop*& loop, pa_defer_event*& noticeEvent);

// A new, unconnected context that names Quelm to the sound server (its stream
// lists show it as "Quelm"); null when none can be made.
pa_context* newQuelmContext(pa_mainloop_api* api);

}  // namespace quelm
