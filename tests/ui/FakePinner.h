#pragma once

#include "ui/WindowPinner.h"

#include <QPointer>
#include <QWindow>

#include <map>
#include <vector>

namespace quelm {

// Records what the window behaviour asks of each window; a test says what the window
// system reports back.
class FakePinner final : public WindowPinner {
public:
    struct Applied {
        QPointer<QWindow> window;
        PinState state;
    };

    void apply(QWindow& window, const PinState& state) override {
        applied.push_back({&window, state});
        // A cooperating window system shows what it was asked for.
        reported[&window] = ReportedPinState{state.above, state.allDesktops};
    }
    ReportedPinState current(QWindow& window) override { return reported[&window]; }
    void raise(QWindow& window) override { raised.push_back(&window); }

    std::size_t appliedTo(const QWindow* window) const {
        std::size_t n = 0;
        for (const auto& a : applied)
            if (a.window == window) ++n;
        return n;
    }
    std::optional<PinState> lastFor(const QWindow* window) const {
        for (auto it = applied.rbegin(); it != applied.rend(); ++it)
            if (it->window == window) return it->state;
        return std::nullopt;
    }

    std::vector<Applied> applied;
    std::vector<QPointer<QWindow>> raised;
    std::map<const QWindow*, ReportedPinState> reported;
};

}  // namespace quelm
