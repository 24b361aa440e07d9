/*
 * Counts failures in a row: the first asks for an error to be told, the second marks the service
 * down, and later ones report it still down.
 */
#include "engine/ServiceHealth.h"

namespace quelm {

ServiceHealth::AfterFailure ServiceHealth::failed() {
    consecutiveFailures_ += 1;
    if (consecutiveFailures_ < 2) return AfterFailure::tellError;
    if (down_) return AfterFailure::stillDown;
    down_ = true;
    return AfterFailure::wentDown;
}

bool ServiceHealth::answered() {
    consecutiveFailures_ = 0;
    const bool wasDown = down_;
    down_ = false;
    return wasDown;
}

}  // namespace quelm
