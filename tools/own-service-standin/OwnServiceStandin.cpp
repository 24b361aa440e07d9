#include "tools/own-service-standin/OwnServiceStandin.h"

#include "engine/TextMeasures.h"
#include "sim/HeardSpeech.h"
#include "sim/RequestAudio.h"
#include "sim/Words.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace quelm::standin {

namespace {

using nlohmann::json;

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Case-insensitive lookup that returns the first header with that name. A missing header and an
// empty one both give "", so callers cannot tell them apart.
std::string headerOf(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return {};
}

// hang is always false here; only an injected status 0 produces a hanging answer.
StandinAnswer error(int status, const std::string& message) {
    // The OpenAI error object: {"error":{"message","type"}}.
    return {status, json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}}.dump(), false};
}

// Compact output that replaces invalid UTF-8 instead of throwing, since sentences and transcripts
// come from clients and files.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Finds the first "name=" in the lowercased header but cuts the value from the original one, which
// works because lower keeps the length. The value runs up to the next ';', and one pair of
// surrounding quotes is dropped: `multipart/form-data; boundary="xy"` gives xy.
std::string paramOf(const std::string& header, const std::string& name) {
    const auto at = lower(header).find(name + "=");
    if (at == std::string::npos) return {};
    std::string value = header.substr(at + name.size() + 1);
    value = value.substr(0, value.find(';'));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// Strict reading. The body must start with the delimiter, each part needs CRLF after its
// delimiter, CRLFCRLF after its headers and CRLF before the next delimiter, and "--" after a
// delimiter ends the list. Anything else yields nullopt, never a partial list.
std::optional<std::vector<FormPart>> parseMultipart(const std::string& contentType, const std::string& body) {
    if (lower(contentType).rfind("multipart/form-data", 0) != 0) return std::nullopt;
    const std::string boundary = paramOf(contentType, "boundary");
    if (boundary.empty()) return std::nullopt;
    const std::string delimiter = "--" + boundary;
    std::vector<FormPart> parts;
    std::size_t at = body.find(delimiter);
    // find gives npos when the delimiter is absent, so this also rejects bodies without one.
    if (at != 0) return std::nullopt;
    while (true) {
        at += delimiter.size();
        // This is the closing "--boundary--"; the parts read so far, possibly none, are the
        // result.
        if (body.compare(at, 2, "--") == 0) return parts;
        if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
        at += 2;
        const auto headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) return std::nullopt;
        FormPart part;
        std::istringstream headers(body.substr(at, headersEnd - at));
        // getline splits on '\n' and the trailing '\r' is dropped. A line without a colon makes
        // the whole body malformed.
        for (std::string line; std::getline(headers, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) return std::nullopt;
            const std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Other headers are ignored, and a missing parameter leaves name or filename empty.
            if (name == "content-disposition") {
                part.name = paramOf(value, "name");
                part.filename = paramOf(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // The content ends just before the CRLF that precedes the next delimiter, so CRLFs inside
        // the content are kept.
        const auto next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos) return std::nullopt;
        part.content = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        // Skips only that CRLF, leaving `at` on the delimiter, which the loop's first step steps
        // over.
        at = next + 2;
    }
}

// locator_ is built from *recording_, which works because recording_ is declared before it; a null
// recording is dereferenced here.
OwnServiceStandin::OwnServiceStandin(sim::Timeline timeline, std::shared_ptr<const sim::SourceRecording> recording,
                                     Options options)
    : timeline_(std::move(timeline)),
      recording_(std::move(recording)),
      options_(std::move(options)),
      locator_(*recording_) {}

// Replaces any failure already set for the path, which must match request.path exactly.
void OwnServiceStandin::failNext(const std::string& path, Failure failure) {
    std::lock_guard guard(mutex_);
    failures_[path] = failure;
}

std::vector<SeenTranscription> OwnServiceStandin::transcriptions() const {
    std::lock_guard guard(mutex_);
    return transcriptions_;
}

std::map<std::string, int> OwnServiceStandin::requestsByPath() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

// The whole request runs under the mutex, so the handlers below see no concurrent changes. Every
// request is counted first, including rejected and failed ones.
StandinAnswer OwnServiceStandin::answer(const StandinRequest& request) {
    std::lock_guard guard(mutex_);
    ++requests_[request.path];
    // The method is checked before injected failures, so a non-POST request never uses one up.
    if (request.method != "POST") return error(405, "method not allowed");
    // With times 2, the next two requests fail and the entry is then erased. An entry with times
    // at or below 0 stays in the map but never fires.
    if (auto f = failures_.find(request.path); f != failures_.end() && f->second.times > 0) {
        const int status = f->second.status;
        if (--f->second.times == 0) failures_.erase(f);
        if (status == 0) return {0, {}, true};
        if (status == -1) return {200, "<html>gateway says hello</html>", false};
        return error(status, status == 401 ? "Incorrect API key provided" : "failure injected");
    }
    if (request.path == "/v1/audio/transcriptions" || request.path == "/v1/chat/completions") {
        // The key is checked after injected failures and only on the two /v1 paths. An empty key
        // accepts any Authorization, or none.
        if (!options_.key.empty() && headerOf(request.headers, "Authorization") != "Bearer " + options_.key)
            return error(401, "Incorrect API key provided");
        return request.path == "/v1/chat/completions" ? chat(request) : transcribe(request);
    }
    if (request.path == "/translate") return libre(request);
    return error(404, "no such endpoint");
}

StandinAnswer OwnServiceStandin::transcribe(const StandinRequest& request) {
    // Parts already split by the server are used as given; otherwise the body is split here.
    auto parts = request.parts ? request.parts : parseMultipart(headerOf(request.headers, "Content-Type"), request.body);
    if (!parts) return error(400, "the body is not multipart/form-data");
    SeenTranscription seen;
    const FormPart* file = nullptr;
    for (const auto& p : *parts) {
        if (p.name == "file") file = &p;
        else if (p.name == "model") seen.model = p.content;
        else if (p.name == "language") seen.language = p.content;
        else if (p.name == "prompt") seen.prompt = p.content;
        else if (p.name == "response_format") seen.responseFormat = p.content;
    }
    seen.authorization = headerOf(request.headers, "Authorization");
    if (file) {
        seen.filename = file->filename;
        seen.fileType = file->contentType;
    }
    // Recorded before validation, so tests also see the requests rejected below.
    transcriptions_.push_back(seen);
    if (!file) return error(400, "file is required");
    if (seen.model.empty()) return error(400, "model is required");
    if (seen.responseFormat != "verbose_json") return error(400, "this stand-in answers verbose_json only");
    // Only the length is checked: 2 or 3 characters pass.
    if (seen.language && (seen.language->size() < 2 || seen.language->size() > 3))
        return error(400, "language must be an ISO-639-1 code");
    std::string why;
    auto audio = sim::decodeWavBody(file->content, why);
    if (!audio) return error(400, why);

    const double duration = double(audio->samples.size()) / sim::SourceRecording::kRate;
    json segments = json::array();
    std::string text;
    // lastEnd_, the end of the previous match, is handed to the locator. When nothing is found the
    // answer is still 200, with empty text and no segments.
    const auto located = locator_.locate(audio->samples, lastEnd_);
    if (located.outcome == sim::AudioLocator::Outcome::found) {
        const auto n = static_cast<std::int64_t>(recording_->samples().size());
        // The match is clamped into the recording, so a clip running past either end gives a
        // shorter window.
        const auto from = std::clamp<std::int64_t>(located.match.offset, 0, n);
        const auto to = std::clamp<std::int64_t>(located.match.offset + std::int64_t(audio->samples.size()), 0, n);
        lastEnd_ = to;
        const double f = double(from) / sim::SourceRecording::kRate, t = double(to) / sim::SourceRecording::kRate;
        const auto heard = sim::hear(timeline_, f, t, options_.tolerance);
        for (const auto& piece : heard.pieces) {
            const auto& e = timeline_.entries[piece.entry];
            // A later piece with the same flat text overwrites an earlier one in heard_, while
            // heardPieces_ keeps every piece in order.
            heard_[flat(piece.src)] = piece.dst;
            heardPieces_.emplace_back(piece.src, piece.dst);
            // Times are relative to the clip's start: an entry from 10.0 to 12.5 s heard in the
            // window 11.0–14.0 gives start 0 and end 1.5. The id is the count before this push, so
            // ids run 0, 1, 2.
            segments.push_back({{"id", segments.size()},
                                {"seek", 0},
                                {"start", std::max(0.0, e.start - f)},
                                {"end", std::min(t, e.end) - f},
                                {"text", " " + piece.src},
                                {"tokens", json::array()},
                                {"temperature", 0.0},
                                {"avg_logprob", -0.25},
                                {"compression_ratio", 1.3},
                                {"no_speech_prob", 0.02}});
            // Each piece is prefixed by a space, so text starts with one whenever anything was
            // heard.
            text += " " + piece.src;
        }
    }
    json body = {{"task", "transcribe"},
                 {"language", seen.language.value_or("english")},
                 {"duration", duration},
                 {"text", text},
                 {"segments", segments}};
    return {200, dump(body), false};
}

// Looks in order at what a transcription last heard for this flat text, then at the timeline, then
// at the most recently heard piece containing it. Only when all of these fail does it echo the
// sentence tagged with the target.
std::string OwnServiceStandin::translationOf(const std::string& sentence, const std::string& target) const {
    const std::string key = flat(sentence);
    if (auto it = heard_.find(key); it != heard_.end()) return it->second;
    for (const auto& e : timeline_.entries)
        if (flat(e.src) == key) return e.dst;
    // Part of a heard piece: the matching share of its translation's words.
    for (auto it = heardPieces_.rbegin(); it != heardPieces_.rend(); ++it) {
        // Example: a piece whose flat text is 40 characters and whose translation has 8 words,
        // with the key at 20 and 10 long. Then a = round(20/40·8) = 4 and b = max(5,
        // round(30/40·8)) = 6, so the call is dst.join(4, 6).
        const std::string whole = flat(it->first);
        const auto at = whole.find(key);
        // An empty key would match every piece at 0, so it falls through to the tagged echo
        // instead.
        if (key.empty() || at == std::string::npos) continue;
        const sim::Words dst = sim::Words::of(it->second);
        auto share = [&](std::size_t chars) {
            return std::size_t(std::lround(double(chars) / double(whole.size()) * double(dst.size())));
        };
        const std::size_t a = share(at), b = std::max(a + 1, share(at + key.size()));
        return dst.join(a, std::min(b, dst.size()));
    }
    // "Hello" with target fr gives "[fr] Hello".
    return "[" + target + "] " + sentence;
}

StandinAnswer OwnServiceStandin::chat(const StandinRequest& request) {
    // Parsed without exceptions: a malformed body becomes a discarded value, which fails the
    // object check below.
    json doc = json::parse(request.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("model") || !doc["model"].is_string() || doc["model"].get<std::string>().empty())
        return error(400, "model is required");
    if (!doc.contains("messages") || !doc["messages"].is_array()) return error(400, "messages is required");
    // A missing response_format is treated like a wrong one.
    if (doc.value("response_format", json::object()).value("type", "") != "json_object")
        return error(400, "this stand-in answers with response_format json_object only");
    std::vector<std::string> sentences;
    std::string target = "?";
    for (const auto& m : doc["messages"]) {
        if (!m.is_object() || !m.contains("role") || !m.contains("content") || !m["content"].is_string())
            return error(400, "each message needs a role and a content");
        const std::string content = m["content"].get<std::string>();
        if (m["role"] == "system") {
            // Takes the code after "into language code " (19 characters) up to the first '.' or
            // space: "…into language code fr. Reply…" gives fr. A later system message overrides
            // an earlier one, and without one the target stays "?".
            if (auto at = content.find("into language code "); at != std::string::npos)
                target = content.substr(at + 19, content.find_first_of(". ", at + 19) - at - 19);
        } else if (m["role"] == "user") {
            json inner = json::parse(content, nullptr, false);
            if (!inner.is_object() || !inner.contains("sentences") || !inner["sentences"].is_array())
                return error(400, "the user message holds no sentences");
            // Sentences from every user message are collected in order. Non-string entries are
            // dropped, so the reply can hold fewer translations than were asked for.
            for (const auto& s : inner["sentences"])
                if (s.is_string()) sentences.push_back(s.get<std::string>());
        }
    }
    json translations = json::array();
    for (const auto& s : sentences) translations.push_back(translationOf(s, target));
    // The translations travel as a JSON string inside message.content, and the requested model is
    // echoed back.
    json reply = {{"id", "chatcmpl-standin"},
                  {"object", "chat.completion"},
                  {"created", 0},
                  {"model", doc["model"]},
                  {"choices",
                   json::array({{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", dump(json{{"translations", translations}})}}},
                                 {"finish_reason", "stop"}}})}};
    return {200, dump(reply), false};
}

StandinAnswer OwnServiceStandin::libre(const StandinRequest& request) {
    json doc = json::parse(request.body, nullptr, false);
    // LibreTranslate's errors are {"error": "…"}.
    auto fail = [](int status, const std::string& message) { return StandinAnswer{status, json{{"error", message}}.dump(), false}; };
    if (!doc.is_object()) return fail(400, "Invalid request: missing q parameter");
    // The key is checked before the parameters, so a wrong key gives 403 even on an incomplete
    // request.
    if (!options_.libreKey.empty() && doc.value("api_key", "") != options_.libreKey)
        return fail(403, "Invalid API key");
    if (!doc.contains("q") || !doc.contains("source") || !doc.contains("target"))
        return fail(400, "Invalid request: missing q, source or target parameter");
    if (doc.value("format", "text") != "text") return fail(400, "this stand-in translates text only");
    const std::string target = doc["target"].is_string() ? doc["target"].get<std::string>() : "?";
    if (doc["q"].is_string()) return {200, dump(json{{"translatedText", translationOf(doc["q"], target)}}), false};
    if (!doc["q"].is_array()) return fail(400, "Invalid request: q must be text or a list of texts");
    json out = json::array();
    // For an array q, the answer is an array of the same length, with "" for each non-string
    // entry.
    for (const auto& q : doc["q"]) out.push_back(q.is_string() ? translationOf(q, target) : std::string());
    return {200, dump(json{{"translatedText", out}}), false};
}

std::shared_ptr<OwnServiceStandin> loadStandin(const std::string& timelinePath, const std::string& audioPath,
                                               OwnServiceStandin::Options options, std::string& error) {
    auto timeline = sim::Timeline::load(timelinePath, error);
    // Stops at the first file that fails to load, leaving the loader's message in error.
    if (!timeline) return nullptr;
    auto recording = sim::SourceRecording::load(audioPath, error);
    if (!recording) return nullptr;
    return std::make_shared<OwnServiceStandin>(std::move(*timeline),
                                               std::make_shared<const sim::SourceRecording>(std::move(*recording)),
                                               std::move(options));
}

}  // namespace quelm::standin
