/*
 * Logs each request and its answer around another HTTP client. send counts the request and passes
 * it on with a completion wrapped to log the answer. Only then does it write the request event, so
 * locate_ can say where the audio just sent lies.
 */
#include "tools/replay/TracingHttpClient.h"

#include <cmath>

namespace quelm::replay {

std::string TracingHttpClient::queryItem(const std::string& url, const std::string& name) {
    const auto q = url.find('?');
    if (q == std::string::npos) return {};
    std::size_t at = q + 1;
    // `<=` also reads the empty item after a final '&'. at goes past url.size() once the last item
    // has been taken.
    while (at <= url.size()) {
        auto amp = url.find('&', at);
        if (amp == std::string::npos) amp = url.size();
        const std::string item = url.substr(at, amp - at);
        const auto eq = item.find('=');
        // The first item with that name wins. For example, "x?mode&mode=a" gives "", the same as
        // an absent item. Nothing is percent-decoded.
        if (item.substr(0, eq) == name) return eq == std::string::npos ? std::string() : item.substr(eq + 1);
        at = amp + 1;
    }
    return {};
}

std::uint64_t TracingHttpClient::send(HttpRequest request, Completion completion) {
    const int seq = ++seq_;
    EventLog::Fields f;
    // Any mode other than "utterance", an absent one included, is counted as "window".
    f["kind"] = queryItem(request.url, "mode") == "utterance" ? "utterance" : "window";
    f["seq"] = seq;
    f["model"] = queryItem(request.url, "model");
    std::string type;
    // Header names are compared exactly, case included, and the last matching header wins.
    for (const auto& [k, v] : request.headers)
        if (k == "Content-Type") type = v;
    const std::size_t bytes = request.body.size();
    ++byKind_[f["kind"].get<std::string>()];
    bytes_ += bytes;
    auto traced = [this, seq, completion = std::move(completion)](HttpResponse response) {
        EventLog::Fields a = {{"seq", seq}, {"status", response.status}};
        if (response.transportError) a["error"] = *response.transportError;
        ++byStatus_[response.status];
        log_.emit("answer", a);
        if (completion) completion(std::move(response));
    };
    const std::uint64_t id = inner_.send(std::move(request), std::move(traced));
    const auto span = locate_ ? locate_() : std::nullopt;
    if (span) {
        // Rounded to milliseconds, so 1.23456 s is logged as 1.235.
        f["start"] = std::round(span->start * 1000.0) / 1000.0;
        f["end"] = std::round(span->end * 1000.0) / 1000.0;
    } else {
        f["start"] = nullptr;
        f["end"] = nullptr;
    }
    f["bytes"] = bytes;
    f["contentType"] = type;
    log_.emit("request", f);
    return id;
}

}  // namespace quelm::replay
