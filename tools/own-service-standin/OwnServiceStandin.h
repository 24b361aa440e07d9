#pragma once

#include "sim/AudioLocator.h"
#include "sim/SourceRecording.h"
#include "sim/Timeline.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelm::standin {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// Splits a multipart/form-data body by the boundary of its Content-Type; nothing when malformed.
std::optional<std::vector<FormPart>> parseMultipart(const std::string& contentType, const std::string& body);

// A request as the stand-in reads it. `parts` is set when the server already
// split a multipart body; otherwise the body is split here.
struct StandinRequest {
    std::string method = "POST";
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::vector<FormPart>> parts;
};

struct StandinAnswer {
    int status = 200;
    std::string body;
    bool hang = false;  // never answered: the caller's time-out decides
};

// What a transcription request carried, for tests to look at.
struct SeenTranscription {
    std::string model;
    std::optional<std::string> language;
    std::optional<std::string> prompt;
    std::string responseFormat;
    std::string filename;
    std::string fileType;
    std::string authorization;
};

// Stand-ins for the user's own servers, answering from a recording's timeline:
// an OpenAI-compatible transcription endpoint (POST /v1/audio/transcriptions,
// multipart with "file", "model", "language", "prompt", "response_format";
// verbose_json answer with "segments"), chat completions (POST
// /v1/chat/completions, a JSON object reply in choices[0].message.content) and
// LibreTranslate (POST /translate, "q" → "translatedText"). The audio of a
// transcription request is found in the recording by content, as the simulated
// translation service does, and the speech inside it is what the server hears;
// a translation request gets the timeline's translation of what it heard.
// Thread-safe.
class OwnServiceStandin {
public:
    struct Options {
        std::string key;        // required as "Authorization: Bearer …" on /v1/…; empty: none
        std::string libreKey;   // required as "api_key" on /translate; empty: none
        double tolerance = 0.3;
    };
    // A failure for the next `times` requests to a path: an HTTP status, a
    // request left unanswered (status 0) or a 200 whose body is not what the format says (-1).
    struct Failure {
        int status = 500;
        int times = 1;
    };

    OwnServiceStandin(sim::Timeline timeline, std::shared_ptr<const sim::SourceRecording> recording, Options options);
    OwnServiceStandin(sim::Timeline timeline, std::shared_ptr<const sim::SourceRecording> recording)
        : OwnServiceStandin(std::move(timeline), std::move(recording), Options{}) {}

    StandinAnswer answer(const StandinRequest& request);

    void failNext(const std::string& path, Failure failure);
    std::vector<SeenTranscription> transcriptions() const;
    std::map<std::string, int> requestsByPath() const;
    const sim::Timeline& timeline() const { return timeline_; }

private:
    StandinAnswer transcribe(const StandinRequest& request);
    StandinAnswer chat(const StandinRequest& request);
    StandinAnswer libre(const StandinRequest& request);
    std::string translationOf(const std::string& sentence, const std::string& target) const;

    const sim::Timeline timeline_;
    const std::shared_ptr<const sim::SourceRecording> recording_;
    const Options options_;
    const sim::AudioLocator locator_;

    mutable std::mutex mutex_;
    std::optional<std::int64_t> lastEnd_;
    std::map<std::string, std::string> heard_;  // flat(src) of every piece answered → (src, dst) below
    std::vector<std::pair<std::string, std::string>> heardPieces_;
    std::map<std::string, Failure> failures_;
    std::vector<SeenTranscription> transcriptions_;
    std::map<std::string, int> requests_;
};

// Loads a timeline file and its recording.
std::shared_ptr<OwnServiceStandin> loadStandin(const std::string& timelinePath, const std::string& audioPath,
                                               OwnServiceStandin::Options options, std::string& error);

}  // namespace quelm::standin
