/*
 * Converts an InputChoice to its stable identifier and back: id() writes a fixed word for each
 * default and a prefix plus the name otherwise, and parse() tries the fixed words before the
 * prefixes.
 */
#include "audio/InputChoice.h"

namespace quelm {

namespace {

constexpr std::string_view kOutputPrefix = "output:";
constexpr std::string_view kMicPrefix = "mic:";
constexpr std::string_view kAppPrefix = "app:";

}  // namespace

std::string InputChoice::id() const {
    switch (kind) {
    case Kind::defaultOutput:
        return "system";
    case Kind::defaultInput:
        return "mic";
    case Kind::both:
        return "both";
    case Kind::output:
        return std::string(kOutputPrefix) + name;
    case Kind::mic:
        return std::string(kMicPrefix) + name;
    case Kind::application:
        return std::string(kAppPrefix) + name;
    }
    // Reached only for a kind value outside the enum's listed cases.
    return "system";
}

std::optional<InputChoice> InputChoice::parse(std::string_view id) {
    if (id == "system") return system();
    if (id == "mic") return microphone();
    if (id == "both") return both();
    for (auto [prefix, kind] : {std::pair{kOutputPrefix, Kind::output}, std::pair{kMicPrefix, Kind::mic},
                                std::pair{kAppPrefix, Kind::application}}) {
        // The name must be non-empty: "app:" alone parses to nothing, so a named choice with an
        // empty name does not round-trip.
        if (id.size() > prefix.size() && id.substr(0, prefix.size()) == prefix)
            return InputChoice{kind, std::string(id.substr(prefix.size()))};
    }
    return std::nullopt;
}

}  // namespace quelm
