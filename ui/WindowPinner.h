#pragma once

#include <optional>

class QWindow;

namespace quelm {

// What pinning asks of a window: above other windows, and on every desktop.
struct PinState {
    bool above = false;
    bool allDesktops = false;
    bool operator==(const PinState&) const = default;
};

// What the window system reports for a window; a part it cannot tell is absent.
struct ReportedPinState {
    std::optional<bool> above;
    std::optional<bool> allDesktops;

    // True unless a reported part differs from `wanted`.
    bool matches(const PinState& wanted) const {
        return (!above || *above == wanted.above) && (!allDesktops || *allDesktops == wanted.allDesktops);
    }
};

// Applies the pin state to a window through the window system at hand.
class WindowPinner {
public:
    virtual ~WindowPinner() = default;
    virtual void apply(QWindow& window, const PinState& state) = 0;
    virtual ReportedPinState current(QWindow& window) = 0;
    // Brings the window to the front without activating the application.
    virtual void raise(QWindow& window) = 0;
};

}  // namespace quelm
