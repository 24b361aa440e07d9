#pragma once

#include "engine/AudioEncoder.h"
#include "engine/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quelm {

// Turns 16 kHz PCM into a request body: the encoder's bytes when it yields any,
// else WAV. With an encoder, the work can run on a thread of its own, so that
// encoding 25 s of audio never holds the main thread; the bodies then come back to
// the main thread in the order they were asked for.
class BodyEncoder {
public:
    struct Body {
        std::string bytes;
        std::string contentType;
    };
    using Done = std::function<void(Body)>;
    // Where the encoding runs: in the caller (a virtual clock wants every step to
    // finish where it starts), or on a worker thread.
    enum class Where { inCaller, onWorker };

    BodyEncoder(std::shared_ptr<AudioEncoder> encoder, Scheduler& main, Where where);
    // Waits for the body being encoded, if any; the others are dropped.
    ~BodyEncoder();
    BodyEncoder(const BodyEncoder&) = delete;
    BodyEncoder& operator=(const BodyEncoder&) = delete;

    // Main thread. Calls `done` with the body on the main thread: at once in the
    // caller, or once the worker has encoded it and everything asked before it.
    void encode(std::string pcm, Done done);

    // Main thread: bodies asked for on the worker that have not come back yet.
    bool busy() const;

    // The body alone, in the caller.
    static Body encodeNow(AudioEncoder* encoder, const std::string& pcm);

private:
    struct Job {
        std::string pcm;
        Done done;
    };
    struct Shared;
    void work();

    std::shared_ptr<AudioEncoder> encoder_;
    Scheduler& main_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace quelm
