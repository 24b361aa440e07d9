#include "app/OwnServiceClient.h"

#include "engine/Base64.h"
#include "engine/UrlBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <random>

namespace quelm {

namespace {

using nlohmann::json;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            if (i + 2 >= text.size() || !std::isxdigit((unsigned char)text[i + 1]) ||
                !std::isxdigit((unsigned char)text[i + 2]))
                return std::nullopt;
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> items;
    const auto q = url.find('?');
    if (q == std::string::npos) return items;
    std::string_view rest = std::string_view(url).substr(q + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        const auto eq = item.find('=');
        auto name = percentDecode(item.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
        if (name && value) items.emplace(*name, *value);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

std::string header(const HttpRequest& request, std::string_view name) {
    for (const auto& [k, v] : request.headers)
        if (lower(k) == lower(name)) return v;
    return {};
}

// The context the engine sent with the request, as one line of text for the
// transcription prompt: the prior sentences of an utterance request, or the
// speaker-labelled lines of a window request without their labels.
std::string promptOf(const HttpRequest& request) {
    std::vector<std::string> parts;
    if (auto prior = base64Decode(header(request, "X-Quelm-Prior"))) {
        json doc = json::parse(*prior, nullptr, false);
        if (doc.is_array())
            for (const auto& item : doc)
                if (item.is_string()) parts.push_back(item.get<std::string>());
    }
    if (parts.empty())
        if (auto context = base64Decode(header(request, "X-Quelm-Context"))) {
            std::string_view rest = *context;
            while (!rest.empty()) {
                std::string_view line = rest.substr(0, rest.find('\n'));
                rest = line.size() < rest.size() ? rest.substr(line.size() + 1) : std::string_view();
                if (const auto colon = line.find(": "); line.starts_with('S') && colon != std::string_view::npos)
                    line = line.substr(colon + 2);
                if (!line.empty()) parts.emplace_back(line);
            }
        }
    std::string prompt;
    for (const auto& p : parts) prompt += (prompt.empty() ? "" : " ") + p;
    // Whisper reads only the last couple of hundred tokens of a prompt.
    constexpr std::size_t maxPrompt = 800;
    if (prompt.size() > maxPrompt) {
        std::size_t cut = prompt.size() - maxPrompt;
        while (cut < prompt.size() && (static_cast<unsigned char>(prompt[cut]) & 0xC0) == 0x80) ++cut;
        prompt = prompt.substr(cut);
    }
    return prompt;
}

// Whisper takes ISO-639-1 codes; a few of the table's codes differ.
std::string whisperLanguage(const std::string& code) {
    if (code == "fil") return "tl";
    if (code == "jv") return "jw";
    return lower(code.substr(0, code.find('-')));
}

std::string libreLanguage(const std::string& code) {
    if (code == "auto") return "auto";
    if (code == "zh-Hant") return "zt";
    return lower(code.substr(0, code.find('-')));
}

std::string boundary() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string b = "quelm-";
    for (int i = 0; i < 24; ++i) b += hex[rng() % 16];
    return b;
}

void addPart(std::string& body, const std::string& b, const std::string& name, const std::string& value,
             const char* filename = nullptr, const char* type = nullptr) {
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (filename) body += std::string("; filename=\"") + filename + "\"";
    body += "\r\n";
    if (type) body += std::string("Content-Type: ") + type + "\r\n";
    body += "\r\n" + value + "\r\n";
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

HttpResponse transportFailure(std::string message) {
    HttpResponse r;
    r.transportError = std::move(message);
    return r;
}

// A failure that the same request would meet again (a rejected key, a wrong path):
// told with its own words, and not sent again.
HttpResponse refusal(std::string message) {
    HttpResponse r = transportFailure(std::move(message));
    r.refused = true;
    return r;
}

std::string pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash, url.find_first_of("?#", slash) - slash);
}

bool endsSentenceAt(std::string_view text, std::size_t i, std::size_t& after) {
    static const std::string_view marks[] = {".", "!", "?", "\xE2\x80\xA6", "\xE3\x80\x82", "\xEF\xBC\x81",
                                             "\xEF\xBC\x9F"};
    for (auto m : marks) {
        if (text.substr(i, m.size()) != m) continue;
        std::size_t j = i + m.size();
        // Runs of marks and closing quotes or brackets stay with the sentence.
        for (bool more = true; more;) {
            more = false;
            for (auto close : {std::string_view("\""), std::string_view("'"), std::string_view(")"),
                               std::string_view("\xE2\x80\x9D"), std::string_view("\xE2\x80\x99"),
                               std::string_view("."), std::string_view("!"), std::string_view("?")})
                if (text.substr(j, close.size()) == close) {
                    j += close.size();
                    more = true;
                }
        }
        const bool wide = m.size() == 3 && m != "\xE2\x80\xA6";
        if (wide || j == text.size() || std::isspace(static_cast<unsigned char>(text[j]))) {
            after = j;
            return true;
        }
        return false;
    }
    return false;
}

std::string trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return std::string(text.substr(a, b - a));
}

}  // namespace

struct OwnServiceClient::Job {
    std::uint64_t id = 0;
    Completion completion;
    double deadline = 0;
    std::optional<std::uint64_t> inFlight;  // the transport request now sent
    HttpRequest request;
    std::string source;
    std::string target;
    OwnServiceConfig config;
    std::vector<std::string> heard;
};

OwnServiceClient::OwnServiceClient(Scheduler& scheduler, HttpClient& transport, OwnServiceConfig config,
                                   KeyProvider serviceKey, KeyProvider translateKey)
    : scheduler_(scheduler),
      transport_(transport),
      config_(std::move(config)),
      serviceKey_(std::move(serviceKey)),
      translateKey_(std::move(translateKey)),
      alive_(std::make_shared<int>(0)) {}

OwnServiceClient::~OwnServiceClient() {
    alive_.reset();
    for (auto& [id, job] : jobs_)
        if (job->inFlight) transport_.cancel(*job->inFlight);
}

std::uint64_t OwnServiceClient::send(HttpRequest request, Completion completion) {
    auto job = std::make_shared<Job>();
    job->id = nextId_++;
    job->completion = std::move(completion);
    job->deadline = scheduler_.now() + std::max(request.timeoutSec, minimumBudget_);
    job->config = config_;
    const auto query = queryOf(request.url);
    job->source = query.count("source") ? query.at("source") : "auto";
    job->target = query.count("target") ? query.at("target") : "en";
    job->request = std::move(request);
    jobs_.emplace(job->id, job);
    // Answers always arrive later, as from a network.
    scheduler_.post([this, alive = std::weak_ptr<int>(alive_), job] {
        if (alive.lock() && jobs_.count(job->id)) transcribe(job);
    });
    return job->id;
}

void OwnServiceClient::cancel(std::uint64_t id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    if (it->second->inFlight) transport_.cancel(*it->second->inFlight);
    jobs_.erase(it);
}

void OwnServiceClient::forward(const std::shared_ptr<Job>& job, HttpRequest request,
                               std::function<void(const std::shared_ptr<Job>&, const HttpResponse&)> then) {
    const double left = job->deadline - scheduler_.now();
    if (left <= 0) return fail(job, transportFailure("The request timed out."));
    request.method = "POST";
    request.timeoutSec = left;
    job->inFlight = transport_.send(std::move(request), [this, alive = std::weak_ptr<int>(alive_), job,
                                                         then = std::move(then)](HttpResponse response) {
        if (!alive.lock() || !jobs_.count(job->id)) return;
        job->inFlight.reset();
        then(job, response);
    });
}

std::optional<HttpResponse> OwnServiceClient::failure(const HttpResponse& response, const std::string& what,
                                                      const std::string& url) const {
    if (response.transportError) {
        const std::string& e = *response.transportError;
        if (e == "Could not connect to the server." || e == "The server's address could not be found.")
            return transportFailure(what + " at " + urlHost(url) + " is not reachable");
        return transportFailure(e);
    }
    const int s = response.status;
    if (s == 200) return std::nullopt;
    if (s == 401 || s == 403)
        return refusal(what + " refused the key (" + std::to_string(s) + ")");
    if (s == 404) return refusal(what + " has no " + pathOf(url) + " (404)");
    if (s == 408 || s == 429 || s >= 500) {
        // Passing by itself: the engine counts it like the service's own failures.
        HttpResponse r;
        r.status = s;
        r.body = dump(json{{"error", s == 429 ? what + " is busy" : what + " failed"}});
        return r;
    }
    return refusal(what + " turned the request down (" + std::to_string(s) + ")");
}

void OwnServiceClient::fail(const std::shared_ptr<Job>& job, HttpResponse response) {
    jobs_.erase(job->id);
    if (job->completion) job->completion(std::move(response));
}

void OwnServiceClient::transcribe(const std::shared_ptr<Job>& job) {
    const HttpRequest& in = job->request;
    const std::string type = lower(header(in, "Content-Type"));
    if (type.rfind("audio/wav", 0) != 0 || in.body.size() < 44 || in.body.compare(0, 4, "RIFF") != 0)
        return fail(job, transportFailure("the audio was not WAV, which your own server needs"));

    const std::string b = boundary();
    std::string body;
    addPart(body, b, "file", in.body, "audio.wav", "audio/wav");
    addPart(body, b, "model", job->config.model);
    if (job->source != "auto") addPart(body, b, "language", whisperLanguage(job->source));
    if (auto prompt = promptOf(in); !prompt.empty()) addPart(body, b, "prompt", prompt);
    addPart(body, b, "response_format", "verbose_json");
    body += "--" + b + "--\r\n";

    HttpRequest out;
    UrlBuilder url(job->config.baseUrl);
    url.appendPath("/v1/audio/transcriptions");
    out.url = url.str();
    if (auto key = serviceKey_ ? serviceKey_() : std::nullopt; key && !key->empty())
        out.headers.emplace_back("Authorization", "Bearer " + *key);
    out.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + b);
    out.headers.emplace_back("Accept", "application/json");
    out.body = std::move(body);
    forward(job, std::move(out), [this](const std::shared_ptr<Job>& j, const HttpResponse& r) { transcribed(j, r); });
}

void OwnServiceClient::transcribed(const std::shared_ptr<Job>& job, const HttpResponse& response) {
    const std::string url = job->config.baseUrl + "/v1/audio/transcriptions";
    if (auto f = failure(response, "your server", url)) return fail(job, std::move(*f));
    json doc = json::parse(response.body, nullptr, false);
    if (!doc.is_object() || (!doc.contains("segments") && !doc.contains("text")))
        return fail(job, transportFailure("your server's answer could not be read"));
    std::string text;
    if (doc.contains("segments") && doc["segments"].is_array()) {
        for (const auto& segment : doc["segments"]) {
            if (!segment.is_object() || !segment.contains("text") || !segment["text"].is_string()) continue;
            // A segment the model itself judges to be no speech is the hallucinated
            // "Thank you." of silence, not something that was said.
            if (segment.contains("no_speech_prob") && segment["no_speech_prob"].is_number() &&
                segment["no_speech_prob"].get<double>() > 0.8)
                continue;
            text += segment["text"].get<std::string>();
            text += ' ';
        }
    } else if (doc["text"].is_string()) {
        text = doc["text"].get<std::string>();
    } else {
        return fail(job, transportFailure("your server's answer could not be read"));
    }
    job->heard = sentences(text);
    if (job->heard.empty()) return answer(job, {});
    translate(job);
}

void OwnServiceClient::translate(const std::shared_ptr<Job>& job) {
    const auto& config = job->config;
    const bool sameLanguage = whisperLanguage(job->source) == whisperLanguage(job->target);
    if (config.translate == TranslateKind::none || sameLanguage) return answer(job, job->heard);

    HttpRequest out;
    out.headers.emplace_back("Content-Type", "application/json");
    out.headers.emplace_back("Accept", "application/json");
    if (config.translate == TranslateKind::chat) {
        UrlBuilder url(config.baseUrl);
        url.appendPath("/v1/chat/completions");
        out.url = url.str();
        if (auto key = serviceKey_ ? serviceKey_() : std::nullopt; key && !key->empty())
            out.headers.emplace_back("Authorization", "Bearer " + *key);
        const std::string from = job->source == "auto" ? "whatever language they are in" : "language code " + job->source;
        const std::string instruction =
            "You translate live speech captions. Translate each string of the JSON array \"sentences\" from " + from +
            " into language code " + job->target +
            ". Keep the meaning and tone; do not add, merge or drop sentences. Answer with a JSON object "
            "{\"translations\": [...]} holding exactly one translated string per sentence, in the same order.";
        json body = {{"model", config.chatModel},
                     {"messages", json::array({{{"role", "system"}, {"content", instruction}},
                                               {{"role", "user"}, {"content", dump(json{{"sentences", job->heard}})}}})},
                     {"response_format", {{"type", "json_object"}}},
                     {"temperature", 0}};
        out.body = dump(body);
    } else {
        UrlBuilder url(config.libreUrl);
        url.appendPath("/translate");
        out.url = url.str();
        json body = {{"source", libreLanguage(job->source)},
                     {"target", libreLanguage(job->target)},
                     {"format", "text"}};
        if (job->heard.size() == 1) body["q"] = job->heard.front();
        else body["q"] = job->heard;
        if (auto key = translateKey_ ? translateKey_() : std::nullopt; key && !key->empty()) body["api_key"] = *key;
        out.body = dump(body);
    }
    forward(job, std::move(out), [this](const std::shared_ptr<Job>& j, const HttpResponse& r) { translated(j, r); });
}

void OwnServiceClient::translated(const std::shared_ptr<Job>& job, const HttpResponse& response) {
    const bool chat = job->config.translate == TranslateKind::chat;
    const std::string what = chat ? "your server" : "your translation server";
    const std::string url = chat ? job->config.baseUrl + "/v1/chat/completions" : job->config.libreUrl + "/translate";
    if (auto f = failure(response, what, url)) return fail(job, std::move(*f));
    const HttpResponse unreadable = transportFailure(what + "'s translation could not be read");
    json doc = json::parse(response.body, nullptr, false);
    json list;
    if (chat) {
        try {
            const json& content = doc.at("choices").at(0).at("message").at("content");
            json inner = json::parse(content.get<std::string>(), nullptr, false);
            if (inner.is_object() && inner.contains("translations")) list = inner["translations"];
            else if (inner.is_array()) list = inner;
            else if (inner.is_string() || (inner.is_discarded() && job->heard.size() == 1))
                list = json::array({inner.is_string() ? inner.get<std::string>() : content.get<std::string>()});
        } catch (const json::exception&) {
            return fail(job, unreadable);
        }
    } else if (doc.is_object() && doc.contains("translatedText")) {
        list = doc["translatedText"];
        if (list.is_string()) list = json::array({list});
    }
    std::vector<std::string> dst;
    if (list.is_array())
        for (const auto& item : list)
            if (item.is_string()) dst.push_back(trim(item.get<std::string>()));
    if (dst.size() != job->heard.size()) {
        // A model that joined the sentences into one translation still said it all.
        if (dst.size() == 1) {
            std::string joined;
            for (const auto& s : job->heard) joined += (joined.empty() ? "" : " ") + s;
            job->heard = {joined};
        } else {
            return fail(job, unreadable);
        }
    }
    answer(job, dst);
}

void OwnServiceClient::answer(const std::shared_ptr<Job>& job, const std::vector<std::string>& dst) {
    json pairs = json::array();
    for (std::size_t i = 0; i < job->heard.size() && i < dst.size(); ++i) {
        // A sentence the translation left empty keeps its heard text rather than vanish.
        const std::string& d = dst[i].empty() ? job->heard[i] : dst[i];
        pairs.push_back({{"src", job->heard[i]}, {"dst", d}});
    }
    HttpResponse r;
    r.status = 200;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = dump(json{{"pairs", std::move(pairs)}});
    jobs_.erase(job->id);
    if (job->completion) job->completion(std::move(r));
}

std::vector<std::string> OwnServiceClient::sentences(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t after = 0;
        if (!endsSentenceAt(text, i, after)) continue;
        if (auto s = trim(text.substr(start, after - start)); !s.empty()) out.push_back(std::move(s));
        start = after;
        i = after - 1;
    }
    if (auto s = trim(text.substr(start)); !s.empty()) out.push_back(std::move(s));
    // A piece without letters or digits (a lone "..." or "-") is no sentence.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::string& s) {
                                 return std::none_of(s.begin(), s.end(), [](unsigned char c) {
                                     return std::isalnum(c) || c >= 0x80;
                                 });
                             }),
              out.end());
    return out;
}

}  // namespace quelm
