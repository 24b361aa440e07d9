#pragma once

#include <optional>
#include <string>

namespace quelm {

// One translated unit as delivered to the application model.
struct Pair {
    std::string src;
    std::string dst;
    std::optional<int> spk;
    bool operator==(const Pair&) const = default;
};

}  // namespace quelm
