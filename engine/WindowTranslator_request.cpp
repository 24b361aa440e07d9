// Requests to the listen-translate endpoint: the window step, the utterance
// request, their context headers and bodies.
#include "engine/WindowTranslator.h"

#include "engine/Base64.h"
#include "engine/EngineLog.h"
#include "engine/UrlBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quelm {

namespace {

// Appended to the backend URL for both window and utterance requests; the query string tells the
// two apart.
constexpr const char* listenTranslatePath = "/api/listen-translate";
// Window requests sent while the level meter reports far audio go to the "pro" model and get the
// longer timeout; near ones get this one.
constexpr double nearTimeoutSec = 12.0;
constexpr double farTimeoutSec = 35.0;
// Utterance requests carry at most this many of the newest recent source texts, oldest first.
constexpr std::size_t priorCount = 5;

// Compact JSON; invalid UTF-8 in a caption becomes U+FFFD instead of failing the header.
std::optional<std::string> compactJson(const nlohmann::ordered_json& value) {
    try {
        // An indent of -1 gives output with no line breaks, and false keeps non-ASCII characters
        // unescaped.
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        // Callers then leave their header out: priorHeader also clears its list, and shownHeader
        // returns an empty string.
        return std::nullopt;
    }
}

}  // namespace

// Sends one window request when limits and the level gate allow. It takes the audio, either the
// next fresh-audio window or a copy of all buffered PCM, then builds the request with its headers
// and records the window. The body is encoded asynchronously through sendEncoded, and the answer
// reaches handleWindowResponse only if this object still exists.
void WindowTranslator::tick(WindowStep step) {
    const bool force = step == WindowStep::final;
    checkStall();
    if (!running) return;
    if (!force) {
        // With server judging and near audio, only one window request may be outstanding;
        // otherwise two. For example, inFlight 1 with judging on and near audio returns here. A
        // final step skips this limit.
        int limit = (judgedByServer && !levels.isFar()) ? 1 : 2;
        if (inFlight >= limit) return;
    }

    std::optional<RollingAudioRequests::Window> window;
    std::string snapshot;
    // A rolling window ends with the audio received by now; a fresh-audio one may end earlier.
    double spokenEnd = scheduler.now();
    {
        // audioRequests is also written under this lock by onDetectorReport.
        std::lock_guard guard(lock);
        if (profile.freshAudioOnly)
            window = audioRequests.nextWindow(pcm, force);
        else
            snapshot = pcm.copyAll();
        // The sample lag converts to seconds: 8000 samples past the window's end at an outRate of
        // 16000 put spokenEnd 0.5 s before now.
        if (window) spokenEnd -= static_cast<double>(audioRequests.samples - window->end) / outRate;
    }
    if (profile.freshAudioOnly && !window) {
        // Wait for the detector: a speech result within the next second retries the step.
        if (step == WindowStep::regular) deferredAudioTick = scheduler.now() + 1.0;
        return;
    }
    const std::string_view audio = window ? window->audio : snapshot;
    // Cleared once audio is in hand, so a later speech report does not start a second step for the
    // same wait.
    deferredAudioTick.reset();

    // A mode change is reported even when the gate then holds the request back.
    const auto gate = levels.gate(audio, force ? LevelMeter::Step::final : LevelMeter::Step::regular);
    if (gate.changed && onMode) onMode(*gate.changed);
    if (!gate.send) return;

    // Counted before encoding. sendEncoded or prologue takes it back off, so every path out must
    // pass through one of them.
    inFlight += 1;
    updateWorking();
    // Answers carrying an older generation are ignored by prologue.
    const int gen = generation;
    const bool far = levels.isFar();
    const bool farAtSend = far;

    HttpRequest request;
    request.method = "POST";
    request.url = requestUrl(false, far ? "pro" : "flash");
    request.headers.emplace_back("Authorization", authorization());
    if (auto context = contextHeader(); !context.empty()) request.headers.emplace_back("X-Quelm-Context", context);
    if (auto shown = shownHeader(true); !shown.empty()) request.headers.emplace_back("X-Quelm-Shown", shown);
    request.timeoutSec = far ? farTimeoutSec : nearTimeoutSec;
    // The window's audio is copied, not moved, because the window itself is moved into
    // audioRequests.last below.
    std::string pcm16k = window ? window->audio : std::move(snapshot);

    requestSequence += 1;
    const int sequence = requestSequence;

    std::optional<WindowRecord> record;
    if (window) {
        record = WindowRecord{window->start, window->end, window->segment, window->confirmationOf};
        std::lock_guard guard(lock);
        // Stored as the latest window request under this sequence; prologue marks its outcome only
        // if the ids still match.
        audioRequests.last = RollingAudioRequests::Last{std::move(*window), sequence, true, false};
    }

    if (EngineLog::on())
        EngineLog::write("window request " + std::to_string(sequence) + (far ? " (far)" : "") + ", " +
                         std::to_string(request.body.size()) + " bytes");
    // Held weakly so a translator destroyed meanwhile drops the answer instead of being kept
    // alive.
    std::weak_ptr<WindowTranslator> weak = weak_from_this();
    sendEncoded(gen, std::move(request), std::move(pcm16k),
                [weak, gen, sequence, record, farAtSend, spokenEnd](HttpResponse response) {
                    if (auto self = weak.lock())
                        self->handleWindowResponse(gen, sequence, record, farAtSend, spokenEnd, response);
                });
}

// Encodes the audio asynchronously, then attaches the body and its content type and sends. A
// request whose run changed or ended while encoding is dropped.
void WindowTranslator::sendEncoded(int gen, HttpRequest request, std::string pcm16k, HttpClient::Completion onAnswer) {
    bodies->encode(std::move(pcm16k), [weak = weak_from_this(), gen, request = std::move(request),
                                       onAnswer = std::move(onAnswer)](BodyEncoder::Body body) mutable {
        auto self = weak.lock();
        // A run started since: it reset the count of requests in flight, this one included.
        if (!self || gen != self->generation) return;
        if (!self->running) {
            // The run ended while the body was encoded: it is not sent.
            if (self->inFlight > 0) self->inFlight -= 1;
            self->updateWorking();
            self->finishCheck();
            return;
        }
        request.body = std::move(body.bytes);
        request.headers.emplace_back("Content-Type", std::move(body.contentType));
        self->http.send(std::move(request), std::move(onAnswer));
    });
}

// Queues an utterance as a job that is due at once, trims the queue to its bound, then lets the
// pump decide what to send.
void WindowTranslator::sendUtterance(std::string audio, double spokenEnd) {
    if (!running) return;
    UtteranceJob job;
    job.id = ++utteranceSequence;
    // The PCM holds two bytes per sample: 32000 bytes at an outRate of 16000 give 1 s. An odd last
    // byte is dropped by the integer division.
    job.seconds = static_cast<double>(audio.size() / 2) / outRate;
    job.audio = std::move(audio);
    const double now = scheduler.now();
    job.due = now;
    // The start of the retry period: retries stop once the next one would fall more than
    // retryForSec after it.
    job.retryFrom = now;
    // Answered jobs are held in order until this time; see releaseUtterances.
    job.holdUntil = now + orderHoldSec;
    job.spokenEnd = spokenEnd;
    utterances.push_back(std::move(job));
    enforceUtteranceBound();
    pumpUtterances();
}

// One send attempt for a queued job. The job keeps its audio for later retries, because the
// by-value parameter of sendEncoded receives a copy.
void WindowTranslator::sendUtteranceAttempt(UtteranceJob& job) {
    inFlight += 1;
    updateWorking();
    if (auto changed = levels.utteranceSent(); changed && onMode) onMode(*changed);
    const int gen = generation;
    job.state = UtteranceJob::State::sending;
    job.attempts += 1;

    HttpRequest request;
    request.method = "POST";
    request.url = requestUrl(true, "flash");
    request.headers.emplace_back("Authorization", authorization());
    std::vector<std::string> prior;
    // The texts actually sent travel with the answer, so that echoes of them can be filtered out;
    // the list is emptied when the header is left out.
    if (auto header = priorHeader(prior); !header.empty()) request.headers.emplace_back("X-Quelm-Prior", header);
    if (auto shown = shownHeader(false); !shown.empty()) request.headers.emplace_back("X-Quelm-Shown", shown);
    request.timeoutSec = utteranceTimeoutSec;

    if (EngineLog::on())
        EngineLog::write("utterance request " + std::to_string(job.id) + ", attempt " + std::to_string(job.attempts) +
                         ", " + std::to_string(request.body.size()) + " bytes");
    std::weak_ptr<WindowTranslator> weak = weak_from_this();
    sendEncoded(gen, std::move(request), job.audio,
                [weak, gen, id = job.id, prior = std::move(prior)](HttpResponse response) {
                    if (auto self = weak.lock()) self->handleUtteranceResponse(gen, id, prior, response);
                });
}

std::string WindowTranslator::authorization() const {
    // Without a token callback, or when it returns none, the header is "Bearer " with an empty
    // token.
    std::optional<std::string> current = token ? token() : std::nullopt;
    return "Bearer " + current.value_or("");
}

std::string WindowTranslator::requestUrl(bool utteranceRequest, const std::string& model) const {
    UrlBuilder url(backend);
    url.appendPath(listenTranslatePath);
    url.addQuery("source", source).addQuery("target", target).addQuery("model", model);
    // Only utterance requests carry mode=utterance; window requests leave it out.
    if (utteranceRequest) url.addQuery("mode", "utterance");
    return url.str();
}

// Joins the labeled lines as "S<speaker>: text", one per line, and base64-encodes the result. For
// example, {1,"hi"} and {2,"yo"} give "S1: hi\nS2: yo".
std::string WindowTranslator::contextHeader() const {
    if (labeled.empty()) return {};
    std::string text;
    for (const auto& [speaker, line] : labeled) {
        if (!text.empty()) text += '\n';
        text += "S" + std::to_string(speaker) + ": " + line;
    }
    return base64Encode(text);
}

std::string WindowTranslator::priorHeader(std::vector<std::string>& prior) const {
    prior.clear();
    // With 3 recent entries, n is 3 and all are taken; with 9, only the last 5 are taken.
    std::size_t n = std::min(priorCount, recent.size());
    for (auto it = recent.end() - static_cast<std::ptrdiff_t>(n); it != recent.end(); ++it) prior.push_back(it->src);
    if (prior.empty()) return {};
    auto json = compactJson(nlohmann::ordered_json(prior));
    if (!json) {
        // The header is left out, so the answer must not treat these texts as sent.
        prior.clear();
        return {};
    }
    return base64Encode(*json);
}

// Lists the last recentLimit recent pairs as src, dst and early. An empty recent still encodes
// "[]", so the header is left out only when the dump fails.
std::string WindowTranslator::shownHeader(bool windowRequest) const {
    auto array = nlohmann::ordered_json::array();
    std::size_t n = std::min(recentLimit, recent.size());
    for (auto it = recent.end() - static_cast<std::ptrdiff_t>(n); it != recent.end(); ++it) {
        // early is set only for window requests whose flattened source is in earlyLanded.
        bool early = windowRequest && earlyLanded.count(flat(it->src)) > 0;
        array.push_back({{"src", it->src}, {"dst", it->dst}, {"early", early}});
    }
    auto json = compactJson(array);
    return json ? base64Encode(*json) : std::string();
}

}  // namespace quelm
