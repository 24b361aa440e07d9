/*
 * Plays back a JSON Lines script as the answers of an HTTP client. parse turns the script into
 * ScriptedAnswer values and stops at the first bad line, naming its number. The client then hands
 * out one answer per send, in script order, and delivers each through the scheduler after its
 * delay. Timer handles are kept by request id in due_. cancel erases a request's handle, and a
 * completion that fires removes its own entry.
 */
#include "tools/replay/ScriptHttpClient.h"

#include <nlohmann/json.hpp>

namespace quelm::replay {

std::optional<std::vector<ScriptedAnswer>> ScriptHttpClient::parse(std::string_view text, std::string& error) {
    std::vector<ScriptedAnswer> out;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Drops the line and its newline. A last line without a newline takes the rest, so a final
        // newline adds no empty line.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before skipping, so the numbers in messages are those of the file, with blank
        // and comment lines included.
        ++lineNumber;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        const std::string where = "script line " + std::to_string(lineNumber) + ": ";
        // The non-throwing form: a bad line gives a discarded value instead of an exception.
        auto doc = nlohmann::json::parse(line, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            error = where + "not a JSON object";
            return std::nullopt;
        }
        ScriptedAnswer a;
        if (auto d = doc.find("delay"); d != doc.end()) {
            if (!d->is_number() || d->get<double>() < 0) {
                error = where + "\"delay\" must be a non-negative number of seconds";
                return std::nullopt;
            }
            a.delay = d->get<double>();
        }
        if (auto t = doc.find("transport_error"); t != doc.end()) {
            if (!t->is_string() || t->get<std::string>().empty()) {
                error = where + "\"transport_error\" must be a non-empty text";
                return std::nullopt;
            }
            // A transport error overrides any status or body on the same line; the status is set
            // to 0.
            a.status = 0;
            a.transportError = t->get<std::string>();
        } else {
            auto s = doc.find("status");
            // Only JSON integers from 100 to 599 pass, so 200.0 and "200" are refused.
            if (s == doc.end() || !s->is_number_integer() || s->get<int>() < 100 || s->get<int>() > 599) {
                error = where + "needs an HTTP \"status\" or a \"transport_error\"";
                return std::nullopt;
            }
            a.status = s->get<int>();
            // A body that is not a string is re-serialised with dump, so an object arrives as
            // compact JSON text. A missing body stays empty.
            if (auto b = doc.find("body"); b != doc.end())
                a.body = b->is_string() ? b->get<std::string>() : b->dump();
        }
        out.push_back(std::move(a));
    }
    return out;
}

ScriptHttpClient::ScriptHttpClient(Scheduler& scheduler, std::vector<ScriptedAnswer> script, double defaultDelay)
    : scheduler_(scheduler), script_(std::move(script)), defaultDelay_(defaultDelay) {}

std::uint64_t ScriptHttpClient::send(HttpRequest, Completion completion) {
    const std::uint64_t id = nextId_++;
    ScriptedAnswer a;
    if (next_ < script_.size()) {
        // Answers are used up in order, one per request, whatever the request is.
        a = script_[next_++];
    } else {
        ++unscripted_;
        // Once the script has run out, each request gets status 200 with an empty pair list, and
        // unscripted_ counts how often that happened.
        a.body = R"({"pairs":[]})";
    }
    HttpResponse response;
    response.status = a.status;
    response.body = std::move(a.body);
    response.transportError = std::move(a.transportError);
    // Uses the line's own delay, or the client's default when the line gave none.
    due_[id] = scheduler_.after(a.delay.value_or(defaultDelay_), [this, id, response = std::move(response),
                                                                  completion = std::move(completion)]() mutable {
        // Moved into locals before the entry is erased, so the call below does not rely on the
        // captured objects.
        auto done = std::move(completion);
        auto answer = std::move(response);
        due_.erase(id);
        if (done) done(std::move(answer));
    });
    return id;
}

// Erasing an id that is unknown or already answered does nothing.
void ScriptHttpClient::cancel(std::uint64_t id) { due_.erase(id); }

}  // namespace quelm::replay
