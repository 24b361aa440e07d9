#pragma once

#include <functional>
#include <vector>

#include "audio/InputChoice.h"

namespace quelm {

// What the sound server offers to listen to, kept current: every output, every
// microphone and every application playing sound now.
class InputCatalog {
public:
    // Everything offered now: outputs, then microphones, then applications. Called
    // on the catalog's own thread after start() and whenever the offer changes.
    std::function<void(const std::vector<InputEntry>& entries)> onChanged;

    virtual ~InputCatalog() = default;
    // Begins following the server; reports at least once (an empty list without a server).
    virtual void start() = 0;
    // Stops following; after it returns onChanged is not called. Safe when not started.
    virtual void stop() = 0;
};

}  // namespace quelm
