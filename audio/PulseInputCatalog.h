#pragma once

#include "audio/InputCatalog.h"

#include <memory>

namespace quelm {

// The InputCatalog of the sound server, through libpulse on its own thread
// ("quelm.inputs"): a subscription to outputs, inputs and playing streams, and a
// fresh listing after every change. Follows a server that goes away and comes back.
class PulseInputCatalog : public InputCatalog {
public:
    static constexpr const char* kThreadName = "quelm.inputs";

    PulseInputCatalog();
    ~PulseInputCatalog() override;
    PulseInputCatalog(const PulseInputCatalog&) = delete;
    PulseInputCatalog& operator=(const PulseInputCatalog&) = delete;

    void start() override;
    void stop() override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace quelm
