#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quelm::replay {

// A caption line the engine released, with its time.
struct ReleasedLine {
    double t = 0;
    std::string src;
    std::string dst;
    std::optional<int> spk;
};

// Writes the replay's events as JSON Lines: one object per line, "t" (seconds
// since the start, to the millisecond) and "event" first, then the event's fields.
// Keeps counts per event and the released lines for the summary.
class EventLog {
public:
    using Fields = nlohmann::ordered_json;

    EventLog(std::ostream& out, std::function<double()> clock) : out_(out), clock_(std::move(clock)) {}

    void emit(const std::string& event, const Fields& fields = Fields::object());
    // A released line: emitted as "pair" and remembered; `lag` is how long after the
    // end of its speech it was released, when the engine knows.
    void pair(const std::string& src, const std::string& dst, std::optional<int> spk,
              std::optional<double> lag = std::nullopt);

    double now() const { return clock_(); }
    int count(const std::string& event) const;
    const std::map<std::string, int>& counts() const { return counts_; }
    const std::vector<ReleasedLine>& released() const { return released_; }

    // One event as the line it is written as (without the line feed).
    static std::string format(double t, const std::string& event, const Fields& fields);

private:
    std::ostream& out_;
    std::function<double()> clock_;
    std::map<std::string, int> counts_;
    std::vector<ReleasedLine> released_;
};

}  // namespace quelm::replay
