// Answers of the listen-translate endpoint: run check, service health, what an
// answer means, and the hand-off of its pairs.
#include "engine/WindowTranslator.h"

#include "engine/EngineLog.h"
#include "engine/LineSplitter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quelm {

namespace {

using Json = nlohmann::json;

constexpr std::size_t completedWindowLimit = 8;
// Real answers nest four levels deep; anything far deeper is malformed, and
// building it would cost memory in proportion to the body.
constexpr std::size_t maxJsonDepth = 64;

bool nestsTooDeep(std::string_view body) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<long long> integerValue(const Json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<int> speakerValue(const Json& pair) {
    auto it = pair.find("speaker");
    if (it == pair.end()) return std::nullopt;
    auto n = integerValue(*it);
    if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

const std::string* nonEmptyString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    const auto& s = it->get_ref<const std::string&>();
    return s.empty() ? nullptr : &s;
}

std::optional<Verdict> verdictOf(const Json& pair) {
    auto it = pair.find("verdict");
    if (it == pair.end() || !it->is_object()) return std::nullopt;
    auto v = it->find("v");
    if (v == it->end() || !v->is_string()) return std::nullopt;
    const auto& kind = v->get_ref<const std::string&>();
    if (kind == "fresh") return Verdict::fresh();
    if (kind == "duplicate") return Verdict::duplicate();
    if (kind == "continuation") {
        const std::string* src = nonEmptyString(*it, "src");
        const std::string* dst = nonEmptyString(*it, "dst");
        if (src && dst) return Verdict::continuation(*src, *dst, true);
    }
    return std::nullopt;
}

// The code with the strictly largest count; on a tie the first in key order.
std::optional<std::string> mostDropped(const std::vector<std::pair<std::string, long long>>& dropped) {
    const std::pair<std::string, long long>* best = nullptr;
    for (const auto& entry : dropped)
        if (!best || entry.second > best->second) best = &entry;
    if (!best) return std::nullopt;
    return best->first;
}

bool succeeded(const HttpResponse& response) { return !response.transportError && response.status == 200; }

}  // namespace

WindowTranslator::ParsedAnswer WindowTranslator::parseAnswer(std::string_view body, bool readVerdicts) {
    ParsedAnswer answer;
    if (body.empty() || nestsTooDeep(body)) return answer;
    try {
        Json doc = Json::parse(body, nullptr, false);
        if (!doc.is_object()) return answer;
        answer.isObject = true;

        if (auto it = doc.find("judged"); it != doc.end() && it->is_boolean()) answer.judged = it->get<bool>();
        if (auto it = doc.find("error"); it != doc.end() && it->is_string()) answer.error = it->get<std::string>();

        if (auto pairs = doc.find("pairs"); pairs != doc.end() && pairs->is_array()) {
            for (const auto& element : *pairs) {
                if (!element.is_object()) continue;
                const std::string* src = nonEmptyString(element, "src");
                const std::string* dst = nonEmptyString(element, "dst");
                if (!src || !dst) continue;
                answer.pairs.push_back(Pair{*src, *dst, speakerValue(element)});
                if (readVerdicts && answer.judged) {
                    // Keyed by the pair's own texts; a later pair with the same key wins.
                    if (auto verdict = verdictOf(element))
                        answer.verdicts.insert_or_assign(flat(*src) + "|" + flat(*dst), std::move(*verdict));
                }
            }
        }

        if (auto dropped = doc.find("dropped"); dropped != doc.end() && dropped->is_object()) {
            for (const auto& [code, count] : dropped->items()) {
                auto n = integerValue(count);
                if (!n) {
                    // Not a map of counts at all: read it as absent.
                    answer.dropped.clear();
                    break;
                }
                answer.dropped.emplace_back(code, *n);
            }
        }
    } catch (const std::exception&) {
        return ParsedAnswer{};
    }
    return answer;
}

bool WindowTranslator::prologue(int gen, int sequence, const std::optional<WindowRecord>& window,
                                const HttpResponse& response) {
    // An answer of an earlier run touches nothing, not even inFlight (start reset it).
    if (gen != generation) return false;
    if (inFlight > 0) inFlight -= 1;
    if (!running) {
        updateWorking();
        finishCheck();
        return false;
    }
    if (window) {
        bool success = succeeded(response);
        std::lock_guard guard(lock);
        if (success) audioRequests.successfulActivity = std::max(audioRequests.successfulActivity, window->end);
        if (audioRequests.last && audioRequests.last->id == sequence) {
            audioRequests.last->pending = false;
            audioRequests.last->success = success;
        }
    }
    return true;
}

void WindowTranslator::serviceError(const std::string& message) {
    consecServiceErrors += 1;
    if (EngineLog::on())
        EngineLog::write("service error " + std::to_string(consecServiceErrors) + " in a row: " + message);
    if (consecServiceErrors < 2) {
        if (onError) onError(message);
    } else if (!serviceDown) {
        serviceDown = true;
        if (onService) onService(true);
    }
    updateWorking();
    finishCheck();
}

void WindowTranslator::serviceSuccess() {
    consecServiceErrors = 0;
    if (serviceDown) {
        serviceDown = false;
        if (onService) onService(false);
    }
}

void WindowTranslator::finishCheck() {
    // Utterances waiting for a retry count like requests in flight.
    if (finishing && !finishingAnalysis && inFlight == 0 && utterances.empty()) completeFinish();
}

void WindowTranslator::handleWindowResponse(int gen, int sequence, std::optional<WindowRecord> window, bool farAtSend,
                                            double spokenEnd, const HttpResponse& response) {
    if (!prologue(gen, sequence, window, response)) return;

    if (!succeeded(response)) {
        std::string message;
        if (response.transportError) {
            message = *response.transportError;
        } else {
            message = "service error " + std::to_string(response.status);
            ParsedAnswer failed = parseAnswer(response.body, false);
            // An empty reason would leave only " (429)": keep the plain message then.
            if (failed.error && !failed.error->empty())
                message = *failed.error + " (" + std::to_string(response.status) + ")";
        }
        serviceError(message);
        return;
    }

    serviceSuccess();
    ParsedAnswer answer = parseAnswer(response.body, true);
    if (answer.isObject) {
        judgedByServer = answer.judged;
        serverVerdicts = std::move(answer.verdicts);
    }
    const bool heard = !answer.pairs.empty();

    if (farAtSend) {
        if (heard) {
            consecEmpty = 0;
            if (lastMode != Mode::far) {
                lastMode = Mode::far;
                if (onMode) onMode(Mode::far);
            }
        } else {
            consecEmpty += 1;
        }
    }

    if (heard) {
        consecNothing = 0;
    } else if (auto other = mostDropped(answer.dropped)) {
        consecNothing = 0;
        if (onHeardOther) onHeardOther(*other);
    } else if (farAtSend) {
        // Faint audio is expected to come back empty; can't-hear handles it, not "no speech".
        consecNothing = 0;
    } else {
        consecNothing += 1;
        if (consecNothing >= 2 && onNoSpeech) onNoSpeech();
    }

    if (window) {
        bool superseded = std::any_of(completedWindows.begin(), completedWindows.end(), [&](const CompletedWindow& c) {
            return c.id > sequence && c.start <= window->start && window->end <= c.end;
        });
        if (superseded) {
            updateWorking();
            finishCheck();
            return;
        }
        completedWindows.push_back(CompletedWindow{sequence, window->start, window->end});
        if (completedWindows.size() > completedWindowLimit)
            completedWindows.erase(completedWindows.begin(),
                                   completedWindows.end() - static_cast<std::ptrdiff_t>(completedWindowLimit));
    }

    answerSpokenEnd = spokenEnd;
    applyWindowPairs(answer.pairs, sequence, window ? window->confirmationOf : std::nullopt,
                     window ? window->segment : 0, window.has_value());
    finishCheck();
}

void WindowTranslator::handleUtteranceResponse(int gen, int id, const std::vector<std::string>& prior,
                                               const HttpResponse& response) {
    if (!prologue(gen, 0, std::nullopt, response)) return;
    // Absent when it is no longer waited for.
    UtteranceJob* job = findUtterance(id);

    if (!succeeded(response)) {
        serviceError(response.transportError ? *response.transportError
                                              : "service error " + std::to_string(response.status));
        if (!job) return;
        const bool transient = (response.transportError && !response.refused) || response.status == 429 ||
                               (response.status >= 500 && response.status <= 599);
        const double now = scheduler.now();
        const double backoff =
            std::min(retryLongestSec, retryFirstSec * std::pow(2.0, std::min(job->attempts - 1, 16)));
        if (!transient) {
            // The service refused this request (a 4xx other than 429): sending it again
            // would be refused too. Its error is reported above.
            utterances.erase(utterances.begin() + static_cast<std::ptrdiff_t>(utteranceIndex(id)));
            if (releaseUtterances() && !releaseTimer) startReleaseTimer();
        } else if (!serviceDown && now + backoff - job->retryFrom > retryForSec) {
            giveUpUtterance(utteranceIndex(id));
        } else {
            job->state = UtteranceJob::State::waiting;
            job->due = now + backoff;
            enforceUtteranceBound();
        }
        pumpUtterances();
        updateWorking();
        finishCheck();
        return;
    }

    const bool wasDown = serviceDown;
    serviceSuccess();
    ParsedAnswer answer = parseAnswer(response.body, false);

    std::set<std::string> priorFlats;
    for (const auto& text : prior) priorFlats.insert(flat(text));

    if (answer.pairs.empty()) {
        if (auto other = mostDropped(answer.dropped); other && onHeardOther) onHeardOther(*other);
    }

    std::vector<DisplayItem> lines;
    for (const auto& pair : answer.pairs) {
        // The service may repeat the context it was given; that is already on screen.
        if (priorFlats.count(flat(pair.src))) continue;
        recent.push_back(RecentEntry{tokens(pair.src), pair.src, pair.dst});
        if (recent.size() > recentLimit)
            recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(recentLimit));
        for (auto& [src, dst] : splitLine(pair.src, pair.dst, profile.clauseSplit))
            lines.push_back(DisplayItem{std::move(src), std::move(dst), pair.spk, std::nullopt, true,
                                        job ? std::optional(job->spokenEnd) : std::nullopt});
    }
    if (job) {
        job->state = UtteranceJob::State::answered;
        job->lines = std::move(lines);
    } else {
        // Not waited for any more, yet answered: better late than lost.
        for (auto& item : lines) queue.push_back(std::move(item));
    }
    if (wasDown) {
        resumeUtterances();
        reportLostSpeech();
    }
    releaseUtterances();
    pumpUtterances();

    if (!releaseTimer) startReleaseTimer();
    updateWorking();
    finishCheck();
}

}  // namespace quelm
