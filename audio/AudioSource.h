#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "audio/InputChoice.h"

namespace quelm {

// What the application listens to: everything the computer plays, the microphone, or both.
enum class InputSource { system, mic, both };

// What a source tells while it carries on capturing.
enum class SourceEvent {
    fellBackToDefault,       // the chosen device is gone; the default of its kind is heard instead
    waitingForApplication,   // the chosen application plays nothing now; capture waits for it
    hearingApplication,      // the chosen application plays again and is heard
};

// The contract of both audio sources. Chunks are mono signed 16-bit
// little-endian PCM at sampleRate(), delivered on the source's own thread.
class AudioSource {
public:
    // Called for every captured chunk, never on the main thread; must not block.
    std::function<void(std::string_view pcm)> onPCM;
    // Called (on any thread) when capture ends without being asked to, with a short reason.
    std::function<void(const std::string& reason)> onStopped;
    // Called (on any thread) when the source carries on in another way than it began.
    std::function<void(SourceEvent event)> onEvent;

    virtual ~AudioSource() = default;
    // Valid after start() has succeeded.
    virtual int sampleRate() const = 0;
    // Asynchronous: `done` is called once, on any thread, with an empty string on
    // success or a short lower-case description of the failure.
    virtual void start(std::function<void(std::string error)> done) = 0;
    // Stops delivering; safe when not started. After it returns no chunk is delivered.
    virtual void stop() = 0;
    // What the next start() captures; a source that can hear only one thing ignores it.
    virtual void select(const InputChoice& choice) { (void)choice; }
};

}  // namespace quelm
