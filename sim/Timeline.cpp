/*
 * Parses timeline JSON strictly into entries in spoken order, stopping at the first problem with
 * an error naming the entry index. load reads a file into parse. toJson writes entries back as a
 * bare array that parse accepts, and repeated tiles copies shifted in time.
 */
#include "sim/Timeline.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace quelm::sim {

namespace {

using nlohmann::json;

// Rules per entry: numeric start and end with 0 <= start < end; optional string src and dst;
// integer or null speaker; and dropped mapping codes to positive integers. An entry that is not
// dropped needs non-empty src and dst.
bool readEntry(const json& item, std::size_t index, TimelineEntry& entry, std::string& error) {
    const std::string where = "entry " + std::to_string(index) + ": ";
    if (!item.is_object()) {
        error = where + "not an object";
        return false;
    }
    auto number = [&](const char* key, double& out) {
        auto it = item.find(key);
        if (it == item.end() || !it->is_number()) {
            error = where + "\"" + key + "\" must be a number";
            return false;
        }
        out = it->get<double>();
        return true;
    };
    if (!number("start", entry.start) || !number("end", entry.end)) return false;
    if (!(entry.end > entry.start) || entry.start < 0) {
        error = where + "needs 0 <= start < end";
        return false;
    }
    for (const char* key : {"src", "dst"}) {
        auto it = item.find(key);
        if (it == item.end()) continue;
        if (!it->is_string()) {
            error = where + "\"" + key + "\" must be a string";
            return false;
        }
        (std::string(key) == "src" ? entry.src : entry.dst) = it->get<std::string>();
    }
    if (auto it = item.find("speaker"); it != item.end() && !it->is_null()) {
        if (!it->is_number_integer()) {
            error = where + "\"speaker\" must be an integer";
            return false;
        }
        entry.speaker = it->get<int>();
    }
    if (auto it = item.find("dropped"); it != item.end()) {
        if (!it->is_object()) {
            error = where + "\"dropped\" must map language codes to counts";
            return false;
        }
        for (const auto& [code, count] : it->items()) {
            // The count is checked as long long before it is read as int.
            if (!count.is_number_integer() || count.get<long long>() <= 0) {
                error = where + "\"dropped\" counts must be positive integers";
                return false;
            }
            entry.dropped[code] = count.get<int>();
        }
    }
    if (!entry.isDropped() && (entry.src.empty() || entry.dst.empty())) {
        error = where + "needs \"src\" and \"dst\" (or \"dropped\")";
        return false;
    }
    return true;
}

}  // namespace

std::optional<Timeline> Timeline::parse(std::string_view text, std::string& error) {
    // Parsing without exceptions yields a discarded value on bad JSON instead of throwing.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = "the timeline is not JSON";
        return std::nullopt;
    }
    // Accepts a bare array or an object holding it under "entries"; other members, such as
    // "options", are ignored here.
    const json* items = &doc;
    if (doc.is_object()) {
        auto it = doc.find("entries");
        if (it == doc.end()) {
            error = "the timeline object has no \"entries\"";
            return std::nullopt;
        }
        items = &*it;
    }
    if (!items->is_array()) {
        error = "the timeline must be an array of entries";
        return std::nullopt;
    }
    Timeline timeline;
    double previousStart = 0;
    for (std::size_t i = 0; i < items->size(); ++i) {
        TimelineEntry entry;
        if (!readEntry((*items)[i], i, entry, error)) return std::nullopt;
        // Starts may repeat but must not decrease; overlapping spans are not checked.
        if (entry.start < previousStart) {
            error = "entry " + std::to_string(i) + ": entries must be in spoken order";
            return std::nullopt;
        }
        previousStart = entry.start;
        timeline.entries.push_back(std::move(entry));
    }
    return timeline;
}

std::optional<Timeline> Timeline::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

// Omits empty src and dst, an absent speaker and an empty dropped map, which parse reads back as
// the same defaults.
std::string Timeline::toJson() const {
    json out = json::array();
    for (const auto& e : entries) {
        json item = {{"start", e.start}, {"end", e.end}};
        if (!e.src.empty()) item["src"] = e.src;
        if (!e.dst.empty()) item["dst"] = e.dst;
        if (e.speaker) item["speaker"] = *e.speaker;
        if (e.isDropped()) item["dropped"] = e.dropped;
        out.push_back(std::move(item));
    }
    return out.dump(1, ' ', false, json::error_handler_t::replace);
}

double Timeline::end() const { return entries.empty() ? 0.0 : entries.back().end; }

// Copy k is shifted by k * period. An entry at 2–3 s, three times with period 10, gives 2–3, 12–13
// and 22–23 s. times <= 0 gives an empty timeline.
Timeline Timeline::repeated(int times, double period) const {
    Timeline out;
    for (int k = 0; k < times; ++k) {
        for (auto e : entries) {
            e.start += k * period;
            e.end += k * period;
            out.entries.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace quelm::sim
