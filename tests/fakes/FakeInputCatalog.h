#pragma once

#include "audio/InputCatalog.h"

namespace quelm {

// An input catalog a test fills by hand; offer() reports as the server's would.
class FakeInputCatalog final : public InputCatalog {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void offer(const std::vector<InputEntry>& entries) {
        if (onChanged) onChanged(entries);
    }

    int starts = 0;
    int stops = 0;
};

}  // namespace quelm
