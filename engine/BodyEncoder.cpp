/*
 * Turns PCM into request bodies either at once in the caller or on one worker thread fed from a
 * mutex-guarded queue. encode() counts a job as outstanding and queues it. work() encodes it and
 * posts the result to the main scheduler. The posted task lowers the count and calls done only
 * while the shared state still exists, so results finishing after destruction are dropped.
 */
#include "engine/BodyEncoder.h"

#include "engine/WavEncoder.h"

#include <atomic>

namespace quelm {

// State the worker shares with the encoder object; posted bodies hold it weakly.
struct BodyEncoder::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::atomic<int> outstanding{0};
};

BodyEncoder::BodyEncoder(std::shared_ptr<AudioEncoder> encoder, Scheduler& main, Where where)
    : encoder_(std::move(encoder)), main_(main) {
    // WAV is a copy with a header: only a real encoder is worth a thread.
    if (where == Where::onWorker && encoder_) {
        shared_ = std::make_shared<Shared>();
        worker_ = std::thread([this] { work(); });
    }
}

BodyEncoder::~BodyEncoder() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard g(shared_->mutex);
        shared_->stopping = true;
        // Queued jobs are discarded and their done callbacks never run.
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
    worker_.join();
}

BodyEncoder::Body BodyEncoder::encodeNow(AudioEncoder* encoder, const std::string& pcm) {
    if (encoder) {
        // An empty encoding counts as failure, so WAV at 16000 Hz is used, just as when encode
        // returns nothing.
        if (auto encoded = encoder->encode(pcm); encoded && !encoded->empty())
            return {std::move(*encoded), encoder->contentType()};
    }
    return {encodeWav(pcm, 16000), "audio/wav"};
}

void BodyEncoder::encode(std::string pcm, Done done) {
    if (!worker_.joinable()) {
        done(encodeNow(encoder_.get(), pcm));
        return;
    }
    // Counted before queuing, so busy() is true as soon as encode returns.
    shared_->outstanding += 1;
    {
        std::lock_guard g(shared_->mutex);
        shared_->jobs.push_back(Job{std::move(pcm), std::move(done)});
    }
    shared_->wake.notify_one();
}

bool BodyEncoder::busy() const { return shared_ && shared_->outstanding > 0; }

void BodyEncoder::work() {
    // A strong copy of its own keeps the state alive for the whole loop, even while the member is
    // being torn down.
    const std::shared_ptr<Shared> shared = shared_;
    for (;;) {
        Job job;
        {
            std::unique_lock l(shared->mutex);
            shared->wake.wait(l, [&] { return shared->stopping || !shared->jobs.empty(); });
            // Stopping is checked before taking a job, so a stop wins over queued work.
            if (shared->stopping) return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        Body body = encodeNow(encoder_.get(), job.pcm);
        // One worker and a first-in first-out main loop: bodies arrive in the order asked.
        std::weak_ptr<Shared> alive = shared;
        main_.post([alive, done = std::move(job.done), body = std::move(body)]() mutable {
            // The lock fails once the encoder and its worker are gone, so done is never called
            // after destruction.
            if (auto shared = alive.lock()) {
                shared->outstanding -= 1;
                done(std::move(body));
            }
        });
    }
}

}  // namespace quelm
