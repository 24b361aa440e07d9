#pragma once

#include "app/OwnServiceConfig.h"
#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// Answers the engine's listen-translate requests by calling the user's own
// servers, so the engine talks to them exactly as to the translation service:
// the request's WAV audio goes to an OpenAI-compatible transcription endpoint,
// the heard text is cut into sentences, each is translated (chat completions,
// LibreTranslate or not at all), and the answer is the service's own JSON:
// {"pairs":[{"src","dst"},…]}. Failures become the answers the engine already
// understands: a transport error with a sentence for the user where the user
// must act (key refused, server not reachable, wrong address, unreadable
// answer), the server's status for what passes by itself (408, 429, 5xx), and
// "The request timed out." when the time is up.
//
// Wire formats used (field names as the official API references give them):
//  - POST {base}/v1/audio/transcriptions, multipart/form-data with the parts
//    "file" (audio.wav, audio/wav), "model", "language" (ISO-639-1, left out for
//    auto-detection), "prompt" (prior context) and "response_format" =
//    "verbose_json"; the answer's "segments"[].{"text","no_speech_prob"}, or "text".
//  - POST {base}/v1/chat/completions, JSON {"model","messages":[{"role","content"}],
//    "response_format":{"type":"json_object"},"temperature"}; the answer's
//    "choices"[0]."message"."content" holds {"translations":[…]}.
//  - POST {url}/translate (LibreTranslate), JSON {"q","source","target","format":"text",
//    "api_key"}; the answer's "translatedText" (a string, or an array for an array "q").
// Keys go out only as "Authorization: Bearer …" (or LibreTranslate's "api_key")
// and are never part of an error text.
//
// Main thread only; the transport's completions arrive there too.
class OwnServiceClient final : public HttpClient {
public:
    using KeyProvider = std::function<std::optional<std::string>()>;

    // Own servers run on the user's hardware and are often slower than the
    // service the engine's time-outs were chosen for: each request gets at least this long.
    static constexpr double kMinimumBudgetSec = 30.0;

    OwnServiceClient(Scheduler& scheduler, HttpClient& transport, OwnServiceConfig config, KeyProvider serviceKey,
                     KeyProvider translateKey = {});
    ~OwnServiceClient() override;

    void setConfig(OwnServiceConfig config) { config_ = std::move(config); }
    // Tests shorten the floor to see the engine's own time-outs at work.
    void setMinimumBudget(double seconds) { minimumBudget_ = seconds; }
    const OwnServiceConfig& config() const { return config_; }

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // The heard text cut after each sentence end (. ! ? … and their full-width
    // forms, with closing quotes), spaces trimmed; a last piece without an end mark stays one sentence.
    static std::vector<std::string> sentences(std::string_view text);

private:
    struct Job;
    void transcribe(const std::shared_ptr<Job>& job);
    void transcribed(const std::shared_ptr<Job>& job, const HttpResponse& response);
    void translate(const std::shared_ptr<Job>& job);
    void translated(const std::shared_ptr<Job>& job, const HttpResponse& response);
    void answer(const std::shared_ptr<Job>& job, const std::vector<std::string>& dst);
    void fail(const std::shared_ptr<Job>& job, HttpResponse response);
    // Sends one request to a server with what is left of the job's time.
    void forward(const std::shared_ptr<Job>& job, HttpRequest request,
                 std::function<void(const std::shared_ptr<Job>&, const HttpResponse&)> then);
    // The engine's view of a failed server answer; nothing when it succeeded.
    std::optional<HttpResponse> failure(const HttpResponse& response, const std::string& what,
                                        const std::string& url) const;

    Scheduler& scheduler_;
    HttpClient& transport_;
    OwnServiceConfig config_;
    KeyProvider serviceKey_;
    KeyProvider translateKey_;
    double minimumBudget_ = kMinimumBudgetSec;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Job>> jobs_;
    std::shared_ptr<int> alive_;
};

}  // namespace quelm
