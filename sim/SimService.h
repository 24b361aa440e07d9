#pragma once

#include "sim/AudioLocator.h"
#include "sim/HeardSpeech.h"
#include "sim/RequestForm.h"
#include "sim/SimOptions.h"
#include "sim/SourceRecording.h"
#include "sim/Timeline.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace quelm::sim {

// What the service answered and what it made of the request.
struct SimAnswer {
    int status = 200;
    std::string body;
    // Set instead of an HTTP answer when the request is to time out.
    std::optional<std::string> transportError;
    // Seconds this answer comes later than the others (a slow request).
    double delay = 0;

    std::optional<RequestKind> kind;  // absent for a request of the wrong form
    std::string model;
    std::string contentType;
    // Where the request's audio lies in the recording (seconds), when found.
    std::optional<double> heardFrom;
    std::optional<double> heardTo;
};

struct SimStats {
    int requests = 0;
    int badRequests = 0;
    int injectedFailures = 0;
    int located = 0;
    int silent = 0;
    int notFound = 0;
};

// The simulated translation service: checks a listen-translate request, finds
// its audio in the recording by content and answers with the timeline's speech
// as the real service would, with the configured imperfections. Thread-safe.
class SimService {
public:
    SimService(Timeline timeline, std::shared_ptr<const SourceRecording> recording, SimOptions options);

    // `now`: seconds since the service started (outages are scheduled on it).
    SimAnswer answer(const RequestParts& request, double now);

    // The pair a window answer's "judged" verdict gives for one heard piece,
    // against the lines the request says are shown; nothing when fresh.
    struct Judgement {
        enum class Kind { fresh, duplicate, continuation } kind = Kind::fresh;
        std::string src;
        std::string dst;
    };
    Judgement judge(const HeardPiece& piece, const std::vector<ShownLine>& shown) const;

    SimStats stats() const;
    const Timeline& timeline() const { return timeline_; }

private:
    double uniform();
    std::string rewordOne(const std::string& text, const std::vector<std::string>& vocabulary);

    const Timeline timeline_;
    const std::shared_ptr<const SourceRecording> recording_;
    const SimOptions options_;
    const AudioLocator locator_;
    std::vector<std::string> srcVocabulary_;
    std::vector<std::string> dstVocabulary_;

    mutable std::mutex mutex_;
    std::mt19937_64 rng_;
    std::set<std::size_t> answered_;  // entries already in an answer
    std::optional<std::int64_t> lastEnd_;
    SimStats stats_;
};

}  // namespace quelm::sim

namespace quelm::sim {

// A service for a timeline file and its recording. The knobs come from
// `optionsJson` when given, else from the "options" member of a timeline object.
std::shared_ptr<SimService> loadSimService(const std::string& timelinePath, const std::string& audioPath,
                                           const std::optional<std::string>& optionsJson, std::string& error);

}  // namespace quelm::sim
