#pragma once

#include <cstddef>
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

// The user's own short replies, each said in the pause after the conversation's line
// `after`: what the microphone hears in a "Both" session.
struct DemoReply {
    std::size_t after = 0;
    DemoLine line;
};

namespace DemoScript {
const std::vector<DemoLine>& lines();
const std::vector<DemoReply>& replies();
}

}  // namespace quelm
