// How long the engine holds the main thread: every task it runs there during a
// replay of a long recording (an hour by default), timed in the thread's CPU time,
// in both modes; prints the longest and the 99th percentile. Left out: the simulated
// service's own work inside a send (the real service runs elsewhere) and the feed
// (the audio thread's work in the app).
// Bodies are encoded where the app encodes them: on the engine's worker thread;
// with --in-caller on the main thread, as before the worker.
// Usage: bench_replay_mainthread [MINUTES (60)] [WORKDIR] [--in-caller]
#include "tools/replay/Replay.h"
#include "bench/ReplayScenarios.h"
#include "sim/SimHttpClient.h"
#include "sim/SimService.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quelm;
// The main thread's own CPU time: what the engine costs it, whatever else the
// machine is busy with (the encoder's worker thread included).
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Real time spent in work that is not the engine's, within the task running now.
struct Outside {
    double seconds = 0;
    // The longest engine task so far, and what kind it was.
    double longest = 0;
    std::string longestKind;
};

// The main thread as the engine sees it, timing each task it runs.
class TimedScheduler final : public Scheduler {
public:
    TimedScheduler(Scheduler& inner, std::vector<double>& tasks, Outside& outside)
        : inner_(inner), tasks_(tasks), outside_(outside) {}
    void post(Task task) override { inner_.post(timed(std::move(task), "posted")); }
    TimerHandle after(double seconds, Task task) override {
        return inner_.after(seconds, timed(std::move(task), "one-shot timer"));
    }
    TimerHandle every(double seconds, Task task) override {
        return inner_.every(seconds, timed(std::move(task), "every " + std::to_string(seconds) + " s"));
    }
    double now() const override { return inner_.now(); }

private:
    Task timed(Task task, std::string kind) {
        return [this, task = std::move(task), kind = std::move(kind)] {
            const double outsideBefore = outside_.seconds;
            const double start = threadSeconds();
            task();
            const double took = threadSeconds() - start - (outside_.seconds - outsideBefore);
            tasks_.push_back(took);
            if (took > outside_.longest) {
                outside_.longest = took;
                outside_.longestKind = kind;
            }
        };
    }
    Scheduler& inner_;
    std::vector<double>& tasks_;
    Outside& outside_;
};

// The simulated service, its time inside send() counted as outside the engine.
class TimedService final : public HttpClient {
public:
    TimedService(std::unique_ptr<HttpClient> inner, Outside& outside) : inner_(std::move(inner)), outside_(outside) {}
    std::uint64_t send(HttpRequest request, Completion completion) override {
        const double start = threadSeconds();
        const auto id = inner_->send(std::move(request), std::move(completion));
        outside_.seconds += threadSeconds() - start;
        return id;
    }
    void cancel(std::uint64_t id) override { inner_->cancel(id); }

private:
    std::unique_ptr<HttpClient> inner_;
    Outside& outside_;
};

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "quelm-replay-scenarios";
    const bool inCaller = argc > 3 && std::string(argv[3]) == "--in-caller";
    const auto recording = bench::longRecording(minutes, dir);
    if (!recording) return 1;

    for (bool utterance : {true, false}) {
        std::string error;
        auto service = sim::loadSimService(recording->timeline.string(), recording->audio.string(), std::nullopt, error);
        if (!service) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::vector<double> tasks;
        Outside outside;
        replay::ReplayBackend backend;
        backend.make = [&](Scheduler& main) -> std::unique_ptr<HttpClient> {
            return std::make_unique<TimedService>(std::make_unique<sim::SimHttpClient>(main, service, 0.4), outside);
        };
        backend.mainThread = [&](Scheduler& inner) -> std::unique_ptr<Scheduler> {
            return std::make_unique<TimedScheduler>(inner, tasks, outside);
        };
        backend.bodiesOnWorker = !inCaller;
        replay::ReplayOptions o;
        o.audio = recording->audio.string();
        o.utterance = utterance;
        o.source = "en";
        o.target = "pt";
        o.serviceTarget = recording->timeline.string();
        std::ostringstream out, err;
        replay::ReplayReport report;
        if (replay::runReplay(o, out, err, &report, &backend) != 0 || tasks.empty()) {
            std::fprintf(stderr, "%s", err.str().c_str());
            return 1;
        }
        std::sort(tasks.begin(), tasks.end());
        const auto at = [&](double q) {
            return tasks[std::min(tasks.size() - 1, static_cast<std::size_t>(std::ceil(q * double(tasks.size()))) - 1)];
        };
        double total = 0;
        for (double t : tasks) total += t;
        std::printf("%s, %-9s mode: %zu main-thread tasks over %.1f min, %d requests; longest %.2f ms, p99 %.3f ms, "
                    "p99.9 %.2f ms, %.1f s in all (goal: longest at most 4 ms)\n",
                    inCaller ? "bodies in the caller" : "bodies on the worker", utterance ? "utterance" : "window",
                    tasks.size(), report.audioSeconds / 60.0, report.requests,
                    tasks.back() * 1e3, at(0.99) * 1e3, at(0.999) * 1e3, total);
        std::printf("  the longest was a %s task\n", outside.longestKind.c_str());
        std::fflush(stdout);
    }
    return 0;
}
