#pragma once

#include "ui/WindowPinner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace quelm {

// Pins on X11 through the window manager (EWMH): _NET_WM_STATE_ABOVE through Qt's
// stay-on-top hint and a request of our own, and every desktop through
// _NET_WM_STATE_STICKY and _NET_WM_DESKTOP 0xFFFFFFFF. Reads back what the window
// manager reports, so changes it makes can be undone.
class X11WindowPinner final : public WindowPinner {
public:
    // Nothing when the application does not run on X11.
    static std::unique_ptr<X11WindowPinner> create();
    X11WindowPinner(xcb_connection_t* connection, std::uint32_t root);

    void apply(QWindow& window, const PinState& state) override;
    // Absent parts when no EWMH window manager runs, or it does not support them.
    ReportedPinState current(QWindow& window) override;
    void raise(QWindow& window) override;

private:
    std::uint32_t atom(const char* name);
    std::vector<std::uint32_t> atomList(std::uint32_t window, std::uint32_t property);
    std::optional<std::uint32_t> cardinal(std::uint32_t window, std::uint32_t property);
    bool windowManagerRuns();
    void sendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2);
    void setStateOnUnmapped(std::uint32_t window, std::uint32_t stateAtom, bool present);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::map<std::string, std::uint32_t, std::less<>> atoms_;
};

}  // namespace quelm
