/*
 * Turns each event into one compact JSON line, with the time and name ahead of the event's own
 * fields, and writes it to the stream. It keeps a count per event name, and pair also keeps the
 * released line with its time for the fidelity measure.
 */
#include "tools/replay/EventLog.h"

#include <cmath>

namespace quelm::replay {

std::string EventLog::format(double t, const std::string& event, const Fields& fields) {
    Fields line = Fields::object();
    // Rounds to the millisecond: 1.23456 s is written as 1.235.
    line["t"] = std::round(t * 1000.0) / 1000.0;
    line["event"] = event;
    // ordered_json keeps insertion order, so t and event stay first; a field named t or event
    // replaces that value in place.
    for (const auto& [key, value] : fields.items()) line[key] = value;
    // Captions come from outside: replace rather than fail on invalid UTF-8.
    return line.dump(-1, ' ', false, Fields::error_handler_t::replace);
}

void EventLog::emit(const std::string& event, const Fields& fields) {
    ++counts_[event];
    out_ << format(clock_(), event, fields) << '\n';
}

void EventLog::pair(const std::string& src, const std::string& dst, std::optional<int> spk,
                    std::optional<double> lag) {
    Fields f = {{"src", src}, {"dst", dst}};
    if (spk) f["spk"] = *spk;
    if (lag) f["lag"] = std::round(*lag * 1000.0) / 1000.0;
    emit("pair", f);
    // The time kept here is a second clock reading, taken after the line was written.
    released_.push_back({clock_(), src, dst, spk});
}

int EventLog::count(const std::string& event) const {
    auto it = counts_.find(event);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace quelm::replay
