#pragma once

namespace quelm {

// Whether the translation service is answering. One failure is an error worth
// telling; a second in a row means the service is down, until it answers again.
class ServiceHealth {
public:
    enum class AfterFailure { tellError, wentDown, stillDown };

    AfterFailure failed();
    // True when the service was down and is back.
    bool answered();
    bool isDown() const { return down_; }
    int failuresInARow() const { return consecutiveFailures_; }

private:
    int consecutiveFailures_ = 0;
    bool down_ = false;
};

}  // namespace quelm
