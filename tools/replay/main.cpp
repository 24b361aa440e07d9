// quelm-replay: a sound file through the real engine on a virtual clock.
#include "tools/replay/Replay.h"

#include <iostream>

int main(int argc, char** argv) {
    std::string error;
    auto options = quelm::replay::ReplayOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "quelm-replay: " << error << "\n" << quelm::replay::ReplayOptions::usage();
        return 2;
    }
    if (options->help) {
        std::cout << quelm::replay::ReplayOptions::usage();
        return 0;
    }
    return quelm::replay::runReplay(*options, std::cout, std::cerr);
}
