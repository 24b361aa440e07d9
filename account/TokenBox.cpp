/*
 * Hands out one process-wide box from a function-local static; set and value each hold the mutex
 * for a single move or copy.
 */
#include "account/TokenBox.h"

namespace quelm {

TokenBox& TokenBox::shared() {
    static TokenBox box;
    return box;
}

void TokenBox::set(std::optional<std::string> value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
}

std::optional<std::string> TokenBox::value() const {
    std::lock_guard guard(lock_);
    return value_;
}

}  // namespace quelm
