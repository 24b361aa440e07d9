/*
 * Parses service options from JSON text into SimOptions and rejects anything it does not
 * understand. Top-level keys are visited one at a time, and each has its own check. The first
 * unknown key or bad value stops parsing with a message in `error`. Keys that are absent keep
 * their SimOptions defaults. The probability and status helpers are shared by several keys.
 */
#include "sim/SimOptions.h"

#include <nlohmann/json.hpp>

namespace quelm::sim {

namespace {

using nlohmann::json;

// Both ends are allowed, and integers count as numbers, so 0, 1 and 0.25 all pass.
bool probability(const json& value, const char* name, double& out, std::string& error) {
    if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > 1) {
        error = std::string("\"") + name + "\" must be a probability between 0 and 1";
        return false;
    }
    out = value.get<double>();
    return true;
}

bool status(const json& value, int& out, std::string& error) {
    if (!value.is_number_integer() || (value.get<int>() != 0 && (value.get<int>() < 100 || value.get<int>() > 599))) {
        error = "a failure status must be 0 (time-out) or an HTTP status";
        return false;
    }
    out = value.get<int>();
    return true;
}

}  // namespace

std::optional<SimOptions> SimOptions::parse(std::string_view text, std::string& error) {
    // Parses without exceptions; malformed text comes back as a discarded value.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the service options must be a JSON object";
        return std::nullopt;
    }
    SimOptions o;
    for (const auto& [key, value] : doc.items()) {
        if (key == "reword") {
            if (!probability(value, "reword", o.reword, error)) return std::nullopt;
        } else if (key == "drop") {
            if (!probability(value, "drop", o.drop, error)) return std::nullopt;
        } else if (key == "fail") {
            if (!value.is_object()) {
                error = "\"fail\" must be an object with \"status\" and \"rate\"";
                return std::nullopt;
            }
            // Status, rate and error are each optional inside "fail", and other keys there are
            // ignored.
            if (auto it = value.find("status"); it != value.end() && !status(*it, o.failStatus, error))
                return std::nullopt;
            if (auto it = value.find("rate"); it != value.end() && !probability(*it, "rate", o.failRate, error))
                return std::nullopt;
            if (auto it = value.find("error"); it != value.end()) {
                if (!it->is_string()) {
                    error = "\"fail\".\"error\" must be a string";
                    return std::nullopt;
                }
                o.failError = it->get<std::string>();
            }
        } else if (key == "outages") {
            if (!value.is_array()) {
                error = "\"outages\" must be an array";
                return std::nullopt;
            }
            for (const auto& item : value) {
                Outage outage;
                // Each outage needs numeric from and to. Its status is optional and otherwise
                // keeps the Outage default.
                if (!item.is_object() || !item.contains("from") || !item.contains("to") || !item["from"].is_number() ||
                    !item["to"].is_number()) {
                    error = "an outage needs numeric \"from\" and \"to\"";
                    return std::nullopt;
                }
                outage.from = item["from"].get<double>();
                outage.to = item["to"].get<double>();
                if (item.contains("status") && !status(item["status"], outage.status, error)) return std::nullopt;
                o.outages.push_back(outage);
            }
        } else if (key == "faults") {
            if (!value.is_array()) {
                error = "\"faults\" must be an array";
                return std::nullopt;
            }
            for (const auto& item : value) {
                RequestFault fault;
                // is_number_unsigned rejects negative and fractional numbers. The 1 to 1000000
                // range guarantees the cast to int below fits.
                if (!item.is_object() || !item.contains("request") || !item["request"].is_number_unsigned() ||
                    item["request"].get<std::uint64_t>() < 1 || item["request"].get<std::uint64_t>() > 1000000) {
                    error = "a fault needs the number of its \"request\", counted from 1";
                    return std::nullopt;
                }
                fault.request = static_cast<int>(item["request"].get<std::uint64_t>());
                // Unlike "fail", a fault rejects any key it does not know.
                for (const auto& [k, v] : item.items()) {
                    if (k == "request") continue;
                    if (k == "status") {
                        int s = 0;
                        if (!status(v, s, error)) return std::nullopt;
                        fault.status = s;
                    } else if (k == "delay") {
                        if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 3600) {
                            error = "a fault's \"delay\" is a number of seconds";
                            return std::nullopt;
                        }
                        fault.delay = v.get<double>();
                    } else {
                        error = "unknown fault key \"" + k + "\"";
                        return std::nullopt;
                    }
                }
                // A fault must change something: a status (0 counts, meaning a time-out) or a
                // positive delay. A fault with only "delay": 0 is rejected.
                if (!fault.status && fault.delay == 0) {
                    error = "a fault needs a \"status\" or a \"delay\"";
                    return std::nullopt;
                }
                o.faults.push_back(fault);
            }
        } else if (key == "judged") {
            if (!value.is_boolean()) {
                error = "\"judged\" must be true or false";
                return std::nullopt;
            }
            o.judged = value.get<bool>();
        } else if (key == "seed") {
            // A negative or fractional seed fails this test.
            if (!value.is_number_unsigned()) {
                error = "\"seed\" must be a non-negative integer";
                return std::nullopt;
            }
            o.seed = value.get<std::uint64_t>();
        } else if (key == "tolerance") {
            // Any non-negative number is accepted, with no upper bound.
            if (!value.is_number() || value.get<double>() < 0) {
                error = "\"tolerance\" must be a non-negative number of seconds";
                return std::nullopt;
            }
            o.tolerance = value.get<double>();
        } else {
            error = "unknown service option \"" + key + "\"";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace quelm::sim
