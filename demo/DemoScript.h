#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelm {

// What the offline demo "hears": a conversation between two speakers, in Portuguese
// with its English translation, told one line at a time and then again from the start.
struct DemoLine {
    std::string src;
    std::string dst;
    std::optional<int> speaker;
};

namespace DemoScript {
const std::vector<DemoLine>& lines();
}

}  // namespace quelm
