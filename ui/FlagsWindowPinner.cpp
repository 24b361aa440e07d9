#include "ui/FlagsWindowPinner.h"

#include <QWindow>

namespace quelm {

void FlagsWindowPinner::apply(QWindow& window, const PinState& state) {
    // Setting flags rewrites all the window's hints, so only when the hint changes.
    if (window.flags().testFlag(Qt::WindowStaysOnTopHint) != state.above)
        window.setFlag(Qt::WindowStaysOnTopHint, state.above);
}

ReportedPinState FlagsWindowPinner::current(QWindow& window) {
    ReportedPinState reported;
    reported.above = window.flags().testFlag(Qt::WindowStaysOnTopHint);
    return reported;
}

void FlagsWindowPinner::raise(QWindow& window) { window.raise(); }

}  // namespace quelm
