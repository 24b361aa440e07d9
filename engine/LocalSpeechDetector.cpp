#include "engine/LocalSpeechDetector.h"

#include "engine/WebRtcSpeechClassifier.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quelm {

struct LocalSpeechDetector::State {
    using Task = std::function<void(State&)>;

    State(Report r, Scheduler& m, SpeechClassifierFactory f)
        : report(std::move(r)), main(m), classifiers(std::move(f)) {}

    const Report report;
    Scheduler& main;

    // Shared between the work thread and the main thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;  // the detector is gone: drop work, report nothing
    bool failed = false;    // a failure was reported: analyse nothing more
    std::function<void()> completion;
    std::thread worker;
    // Threads inside the report handler; the destructor waits for the others.
    std::vector<std::thread::id> reporters;
    std::condition_variable reported;

    // Work thread only.
    SpeechClassifierFactory classifiers;
    std::unique_ptr<SpeechClassifier> classifier;
    std::vector<std::int16_t> window;  // samples from windowStart on, not yet fully judged
    std::int64_t windowStart = 0;

    void enqueue(Task task) {
        {
            std::lock_guard l(mutex);
            if (stopping) return;
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

    void run() {
        std::string name(queueLabel);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        for (;;) {
            Task task;
            {
                std::unique_lock l(mutex);
                wake.wait(l, [&] { return stopping || !tasks.empty(); });
                if (stopping) break;
                task = std::move(tasks.front());
                tasks.pop_front();
                if (failed) classifier.reset();
            }
            try {
                task(*this);
            } catch (...) {
                fail();
            }
        }
        classifier.reset();
        std::lock_guard l(mutex);
        tasks.clear();
    }

    // Reports unless the detector is gone or has failed. The handler runs
    // without the lock, so it may take its own locks or drop the detector.
    void emit(std::int64_t start, std::int64_t end, std::optional<bool> speech) {
        {
            std::lock_guard l(mutex);
            if (stopping || failed) return;
            if (!speech) failed = true;
            reporters.push_back(std::this_thread::get_id());
        }
        report(start, end, speech);
        {
            std::lock_guard l(mutex);
            reporters.erase(std::find(reporters.begin(), reporters.end(), std::this_thread::get_id()));
        }
        reported.notify_all();
    }

    void fireCompletion() {
        std::lock_guard l(mutex);
        if (stopping) return;
        auto done = std::move(completion);
        completion = nullptr;
        if (done) main.post(std::move(done));
    }

    void fail() {
        classifier.reset();
        window.clear();
        emit(0, 0, std::nullopt);
        fireCompletion();
    }

    void setUp() {
        classifier = classifiers ? classifiers() : WebRtcSpeechClassifier::create();
        if (!classifier) fail();
    }

    void analyzeBytes(const std::string& pcm) {
        if (!classifier || pcm.size() < 2) return;
        const std::size_t n = pcm.size() / 2;
        const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
        window.reserve(window.size() + n);
        for (std::size_t i = 0; i < n; ++i) {
            window.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
        }
        while (window.size() >= static_cast<std::size_t>(windowSamples)) {
            auto confidence = classifier->classify(std::span<const std::int16_t>(window.data(), windowSamples));
            if (!confidence) {
                fail();
                return;
            }
            emit(windowStart, windowStart + windowSamples, *confidence >= speechThreshold);
            window.erase(window.begin(), window.begin() + hopSamples);
            windowStart += hopSamples;
        }
    }

    void drain() {
        if (classifier) {
            // A second of silence lets the last speech fill whole windows.
            analyzeBytes(std::string(2 * rate, '\0'));
        }
        fireCompletion();
    }

    // Main thread: the drain did not finish in time.
    void limitReached() {
        std::function<void()> done;
        {
            std::lock_guard l(mutex);
            if (stopping || !completion) return;
            done = std::move(completion);
            completion = nullptr;
        }
        emit(0, 0, std::nullopt);
        std::lock_guard l(mutex);
        if (!stopping) main.post(std::move(done));
    }
};

LocalSpeechDetector::LocalSpeechDetector(Report report, Scheduler& main, SpeechClassifierFactory classifiers)
    : state_(std::make_shared<State>(std::move(report), main, std::move(classifiers))), main_(main) {
    state_->tasks.push_back([](State& s) { s.setUp(); });
    try {
        // The thread owns the state too: a window being judged when the detector
        // goes away still has everything it touches.
        state_->worker = std::thread([s = state_] { s->run(); });
    } catch (const std::system_error&) {
        state_->tasks.clear();
        state_->failed = true;
        state_->report(0, 0, std::nullopt);
    }
}

LocalSpeechDetector::~LocalSpeechDetector() {
    {
        std::unique_lock l(state_->mutex);
        state_->stopping = true;
        state_->completion = nullptr;
        // A report under way on another thread ends first; one on this thread
        // (its handler let go of the detector) ends after this returns.
        const auto self = std::this_thread::get_id();
        state_->reported.wait(l, [&] {
            return std::all_of(state_->reporters.begin(), state_->reporters.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }
    state_->wake.notify_all();
    if (state_->worker.joinable()) state_->worker.detach();
}

void LocalSpeechDetector::analyze(std::string pcm) {
    state_->enqueue([pcm = std::move(pcm)](State& s) { s.analyzeBytes(pcm); });
}

void LocalSpeechDetector::finish(std::function<void()> completion) {
    {
        std::lock_guard l(state_->mutex);
        state_->completion = std::move(completion);
    }
    if (state_->worker.joinable()) {
        state_->enqueue([](State& s) { s.drain(); });
    } else {
        state_->fireCompletion();
    }
    limit_ = main_.after(finishLimitSec, [weak = std::weak_ptr<State>(state_)] {
        if (auto s = weak.lock()) s->limitReached();
    });
}

SpeechDetectorFactory LocalSpeechDetector::factory(Scheduler& main, SpeechClassifierFactory classifiers) {
    return [&main, classifiers = std::move(classifiers)](SpeechDetector::Report report) -> std::shared_ptr<SpeechDetector> {
        return std::make_shared<LocalSpeechDetector>(std::move(report), main, classifiers);
    };
}

}  // namespace quelm
