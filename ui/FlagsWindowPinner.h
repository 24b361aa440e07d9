#pragma once

#include "ui/WindowPinner.h"

namespace quelm {

// Pins through Qt's stay-on-top hint alone, for window systems without a way to put a
// window on every desktop (Wayland, where the compositor decides what the hint does).
class FlagsWindowPinner final : public WindowPinner {
public:
    void apply(QWindow& window, const PinState& state) override;
    ReportedPinState current(QWindow& window) override;
    void raise(QWindow& window) override;
};

}  // namespace quelm
