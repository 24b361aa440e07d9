/*
 * Drives a recording through the WindowTranslator engine and reports what it did. An answerer is
 * chosen (simulated service, script, real HTTP, or a replacement) and wrapped in a tracing client,
 * and the engine's callbacks write events to an EventLog. A scheduler steps tasks until the engine
 * finishes: a ManualScheduler on a virtual clock, which also waits for the detector and for body
 * encoding so runs repeat, or a LoopScheduler in real time. Afterwards it fills the report,
 * optionally emits a summary, detaches the callbacks and stops the engine while the clients still
 * exist, and prints one line to err.
 */
#include "tools/replay/Replay.h"

#include "audio/PcmConversion.h"
#include "engine/CurlHttpClient.h"
#include "engine/FfmpegAacEncoder.h"
#include "engine/LocalSpeechDetector.h"
#include "engine/LoopScheduler.h"
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "sim/SimHttpClient.h"
#include "sim/SimService.h"
#include "tools/replay/EventLog.h"
#include "tools/replay/ScriptHttpClient.h"
#include "tools/replay/SyncedSpeechDetector.h"
#include "tools/replay/TracingHttpClient.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

namespace quelm::replay {

namespace {

// Reads the file chunk by chunk and converts each as a capture source would.
class AudioReader {
public:
    // A chunk holds rate·chunkMs/1000 frames, rounded and at least 1: 48000 Hz at 20 ms gives 960
    // frames, and the buffer holds that many interleaved samples per channel.
    bool open(const std::string& path, int chunkMs, std::string& error) {
        SF_INFO info{};
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (!file_) {
            // Passing a null handle to sf_strerror reports the error from the last failed sf_open.
            error = "cannot read the audio file " + path + ": " + sf_strerror(nullptr);
            return false;
        }
        if (info.channels <= 0 || info.samplerate <= 0) {
            error = "the audio file " + path + " has no channels";
            return false;
        }
        rate_ = info.samplerate;
        channels_ = info.channels;
        frames_ = std::max<sf_count_t>(1, std::lround(double(rate_) * chunkMs / 1000.0));
        buffer_.resize(static_cast<std::size_t>(frames_ * channels_));
        return true;
    }
    ~AudioReader() {
        if (file_) sf_close(file_);
    }
    // The next chunk as mono 16-bit PCM; empty at the end of the file.
    std::string next() {
        // The last chunk may be shorter than frames_; a result of 0 or less marks the end.
        const sf_count_t got = sf_readf_float(file_, buffer_.data(), frames_);
        if (got <= 0) return {};
        read_ += got;
        return downmixToInt16(buffer_.data(), static_cast<std::size_t>(got), static_cast<std::size_t>(channels_),
                              DownmixForm::scaleThenClamp);
    }
    int rate() const { return rate_; }
    // The period comes from the rounded frame count: 22050 Hz at 30 ms rounds 661.5 up to 662
    // frames, about 0.03002 s.
    double chunkSeconds() const { return double(frames_) / rate_; }
    // Counts only frames actually read, so a file's last partial chunk is measured exactly.
    double secondsRead() const { return double(read_) / rate_; }

private:
    SNDFILE* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    sf_count_t frames_ = 0;
    sf_count_t read_ = 0;
    std::vector<float> buffer_;
};

// 0.1234 becomes "12.3 %".
std::string percent(double v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(1) << v * 100.0 << " %";
    return s.str();
}

}  // namespace

bool replayHasSpeechDetector() {
#ifdef QUELM_REPLAY_HAS_DETECTOR
    return true;
#else
    return false;
#endif
}

int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err, ReplayReport* report,
              const ReplayBackend* replacement) {
    // Wall time and CPU time include the setup that follows.
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();

    AudioReader reader;
    std::string error;
    if (!reader.open(options.audio, options.chunkMs, error)) {
        err << "quelm-replay: " << error << "\n";
        return 1;
    }

    std::shared_ptr<sim::SimService> service;
    std::vector<ScriptedAnswer> script;
    if (options.service == ReplayOptions::Service::sim) {
        service = sim::loadSimService(options.serviceTarget, options.audio, options.simOptions, error);
        if (!service) {
            err << "quelm-replay: " << error << "\n";
            return 1;
        }
    } else if (options.service == ReplayOptions::Service::script) {
        std::ifstream in(options.serviceTarget, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // When the script cannot be opened, parsing is skipped and the error names the script.
        auto parsed = in ? ScriptHttpClient::parse(text.str(), error) : std::nullopt;
        if (!in) error = "cannot read the script " + options.serviceTarget;
        if (!parsed) {
            err << "quelm-replay: " << error << "\n";
            return 1;
        }
        script = std::move(*parsed);
    }

    std::unique_ptr<ManualScheduler> manual;
    std::unique_ptr<LoopScheduler> loop;
    Scheduler* scheduler;
    if (options.realtime) {
        loop = std::make_unique<LoopScheduler>();
        scheduler = loop.get();
    } else {
        manual = std::make_unique<ManualScheduler>();
        scheduler = manual.get();
    }
    std::unique_ptr<Scheduler> wrapped;
    // The wrapped scheduler is what the engine, the answerer and the log clock see, while the feed
    // keeps the bare one.
    if (replacement && replacement->mainThread) wrapped = replacement->mainThread(*scheduler);
    // The feed runs on `feedScheduler`; everything else on `scheduler`.
    Scheduler* const feedScheduler = scheduler;
    if (wrapped) scheduler = wrapped.get();
    const double t0 = scheduler->now();
    // Event times are seconds since t0 on the scheduler the engine sees.
    EventLog log(out, [scheduler, t0] { return scheduler->now() - t0; });

    std::unique_ptr<HttpClient> backend;
    sim::SimHttpClient* simClient = nullptr;
    ScriptHttpClient* scriptClient = nullptr;
    std::string baseUrl = "http://sim.invalid";
    // A replacement answerer takes precedence over options.service, but a loaded sim service still
    // feeds the fidelity measure.
    if (replacement && replacement->make) {
        backend = replacement->make(*scheduler);
    } else switch (options.service) {
        case ReplayOptions::Service::sim: {
            auto c = std::make_unique<sim::SimHttpClient>(*scheduler, service, options.latency);
            simClient = c.get();
            backend = std::move(c);
            break;
        }
        case ReplayOptions::Service::script: {
            auto c = std::make_unique<ScriptHttpClient>(*scheduler, std::move(script), options.latency);
            scriptClient = c.get();
            backend = std::move(c);
            break;
        }
        case ReplayOptions::Service::http:
            backend = std::make_unique<CurlHttpClient>(*scheduler);
            baseUrl = options.serviceTarget;
            break;
    }
    TracingHttpClient::Locate locate;
    if (simClient) {
        // Only the sim client knows which audio span it heard; no span is given when either bound
        // is missing.
        locate = [simClient]() -> std::optional<AudioSpan> {
            const auto& a = simClient->lastAnswer();
            if (!a || !a->heardFrom || !a->heardTo) return std::nullopt;
            return AudioSpan{*a->heardFrom, *a->heardTo};
        };
    }
    TracingHttpClient http(*backend, log, std::move(locate));

    // The detector works on its own thread; on the virtual clock the replay waits
    // for it after every chunk, so its reports arrive at the virtual time they would.
    SpeechDetectorFactory detectors;
    std::shared_ptr<DetectorProgress> detectorProgress;
    if (options.fresh && !options.utterance) {
        if (manual) {
            detectorProgress = std::make_shared<DetectorProgress>();
            detectors = syncedDetectors([](Scheduler& main) { return LocalSpeechDetector::factory(main); }, *scheduler,
                                        detectorProgress);
        } else {
            detectors = LocalSpeechDetector::factory(*scheduler);
        }
    }
    // A null encoder is passed when WAV bodies are wanted.
    auto engine = std::make_shared<WindowTranslator>(
        baseUrl, [] { return std::optional<std::string>(); }, *scheduler, http,
        options.wavBodies || (replacement && replacement->wavBodies) ? std::shared_ptr<AudioEncoder>() : std::make_shared<FfmpegAacEncoder>(), std::move(detectors));
    // On the virtual clock each step sends when it is taken, so a replay repeats exactly.
    const bool bodiesOnWorker = replacement && replacement->bodiesOnWorker;
    // When bodies stay on the worker, the manual loop below waits for each one instead.
    if (manual && !bodiesOnWorker) engine->encodeBodies(BodyEncoder::Where::inCaller);
    // The engine measures a line's lag just before it releases the line.
    std::optional<double> lag;
    // The lag is consumed by the next released line through std::exchange, so a lag never carries
    // over to a later line.
    engine->onLag = [&lag](double seconds) { lag = seconds; };
    engine->onPair = [&log, &lag](const std::string& src, const std::string& dst, std::optional<int> spk) {
        log.pair(src, dst, spk, std::exchange(lag, std::nullopt));
    };
    if (options.drafts) engine->onDraft = [&log](const Uuid& id, const std::string& src, const std::string& dst, std::optional<int> spk,
                             bool settled) {
        EventLog::Fields f = {{"id", id.toString()}, {"src", src}, {"dst", dst}};
        if (spk) f["spk"] = *spk;
        f["settled"] = settled;
        log.emit("draft", f);
    };
    engine->onInterim = [&log](const std::string& src, const std::string& dst) {
        log.emit("interim", {{"src", src}, {"dst", dst}});
    };
    engine->onError = [&log](const std::string& message) { log.emit("error", {{"message", message}}); };
    engine->onWorking = [&log](bool busy) { log.emit("working", {{"busy", busy}}); };
    engine->onMode = [&log](Mode m) { log.emit("mode", {{"mode", modeName(m)}}); };
    engine->onService = [&log](bool down) { log.emit("service", {{"down", down}}); };
    engine->onHeardOther = [&log](const std::string& code) { log.emit("heardOther", {{"code", code}}); };
    engine->onNoSpeech = [&log] { log.emit("noSpeech"); };
    engine->onSpeechLost = [&log](double seconds) {
        log.emit("speechLost", {{"seconds", std::round(seconds * 1000.0) / 1000.0}});
    };

    // The preset is copied, then the options override its flags.
    Profile profile = options.utterance ? utteranceProfile : windowProfile;
    profile.freshAudioOnly = options.fresh && !options.utterance;
    profile.reviseUnfinished = options.revise;
    profile.clauseSplit = options.clauseSplit;
    engine->setProfile(profile);
    engine->start(reader.rate(), options.source, options.target);

    bool finished = false;
    TimerHandle feeder;
    // Each tick feeds one chunk. The first empty chunk stops the ticks and asks the engine to
    // finish, and its completion sets finished and ends a real-time loop.
    feeder = feedScheduler->every(reader.chunkSeconds(), [&] {
        std::string chunk = reader.next();
        if (!chunk.empty()) {
            engine->feed(chunk);
            // A detector that falls behind only produces a message; the replay goes on.
            if (detectorProgress && !detectorProgress->waitForReports(10.0))
                err << "quelm-replay: the speech detector fell behind by more than 10 s of real time\n";
            return;
        }
        feeder.invalidate();
        engine->finish([&] {
            finished = true;
            log.emit("finished");
            if (loop) loop->quit();
        });
        if (detectorProgress && detectorProgress->isFinishing() && !detectorProgress->waitForDrain(10.0))
            err << "quelm-replay: the speech detector did not drain within 10 s of real time\n";
    });
    if (manual) {
        // If the tasks run out before the engine finishes, finished stays false and the exit
        // status is 1.
        while (!finished && manual->runNext()) {
            // A body on the worker is sent at the time its step was taken.
            while (engine->isEncoding()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                manual->runUntilIdle();
            }
        }
    } else {
        loop->run();
    }

    ReplayReport r;
    r.audioSeconds = reader.secondsRead();
    r.virtualSeconds = log.now();
    r.requests = http.sent();
    r.requestsByKind = http.requestsByKind();
    r.answersByStatus = http.answersByStatus();
    r.finished = finished;
    // Fidelity is measured only when a sim service was loaded.
    if (service) r.fidelity = measureFidelity(service->timeline(), log.released());

    if (options.summary) {
        EventLog::Fields s;
        s["audioSeconds"] = std::round(r.audioSeconds * 1000.0) / 1000.0;
        s["requests"] = r.requestsByKind;
        EventLog::Fields answers = EventLog::Fields::object();
        for (const auto& [status, n] : r.answersByStatus) answers[std::to_string(status)] = n;
        s["answers"] = answers;
        s["requestBytes"] = http.bodyBytes();
        // The pair count is reported as "lines".
        for (const char* e : {"pair", "interim", "error", "service", "noSpeech", "heardOther", "speechLost"})
            s[std::string(e) == "pair" ? "lines" : e] = log.count(e);
        if (scriptClient) s["unscripted"] = scriptClient->unscripted();
        if (service) {
            const auto st = service->stats();
            s["sim"] = {{"located", st.located}, {"silent", st.silent}, {"notFound", st.notFound},
                        {"badRequests", st.badRequests}, {"injectedFailures", st.injectedFailures}};
            s["fidelity"] = r.fidelity->toJson();
        }
        log.emit("summary", s);
    }
    // The counts are taken before the callbacks are cleared.
    r.events = log.counts();
    out.flush();

    // Stop everything before the clients go (the engine holds them by reference),
    // silently: the run's events are over.
    engine->onLag = nullptr;
    engine->onPair = nullptr;
    engine->onDraft = nullptr;
    engine->onInterim = nullptr;
    engine->onError = nullptr;
    engine->onWorking = nullptr;
    engine->onMode = nullptr;
    engine->onService = nullptr;
    engine->onHeardOther = nullptr;
    engine->onNoSpeech = nullptr;
    engine->onSpeechLost = nullptr;
    engine->stop();
    // The engine goes first; http and backend are destroyed after it, when the function returns.
    engine.reset();

    r.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    std::ostringstream line;
    // The speed ratio is audio seconds per wall second, 0 when no wall time passed.
    line << std::fixed << std::setprecision(1) << "quelm-replay: " << r.audioSeconds << " s of audio in "
         << std::setprecision(2) << r.wallSeconds << " s (" << std::setprecision(0)
         << (r.wallSeconds > 0 ? r.audioSeconds / r.wallSeconds : 0.0) << "x), " << r.requests << " requests, "
         << log.count("pair") << " lines, " << log.count("error") << " errors";
    if (r.fidelity) {
        line << "; recall " << percent(r.fidelity->recall) << ", duplication " << percent(r.fidelity->duplication)
             << ", order errors " << r.fidelity->orderErrors;
        // The p95 is set together with the median, so it is present whenever the median is.
        if (r.fidelity->latencyMedian)
            line << std::setprecision(1) << ", latency " << *r.fidelity->latencyMedian << " s median, "
                 << *r.fidelity->latencyP95 << " s p95";
    }
    if (!finished) line << "; the run did not finish";
    err << line.str() << "\n";
    if (report) *report = std::move(r);
    // The status is 0 only when the engine reported it had finished.
    return finished ? 0 : 1;
}

}  // namespace quelm::replay
