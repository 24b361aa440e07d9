// When the pin state is applied, on a virtual clock with a recording pinner.
#include "tests/ui/FakePinner.h"
#include "engine/ManualScheduler.h"
#include "ui/WindowBehavior.h"

#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace quelm {
namespace {

const PinState pinned{true, true};
// Pinned sets both parts of the state, ordinary neither.
const PinState ordinary{false, false};

// Each rig owns a settings file in its own temporary folder, a virtual clock and its windows; the
// behavior owns the fake pinner, and the rig keeps only a raw pointer to it.
struct BehaviorRig {
    explicit BehaviorRig(std::optional<QVariant> stored = std::nullopt) {
        settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // Written before the behavior exists, so its constructor sees the stored value.
        if (stored) settings->setValue(QStringLiteral("quelm.pinned"), *stored);
        auto p = std::make_unique<FakePinner>();
        pinner = p.get();
        // The callback lists every window the rig has made, shown or hidden, and captures this, so
        // a rig must stay where it was built.
        behavior = std::make_unique<WindowBehavior>(scheduler, settings, std::move(p), [this] {
            QList<QWindow*> list;
            for (auto& w : windows) list.append(w.get());
            return list;
        });
    }
    QWindow* addWindow(bool visible) {
        windows.push_back(std::make_unique<QWindow>());
        if (visible) windows.back()->show();
        return windows.back().get();
    }

    QTemporaryDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<QSettings> settings;
    FakePinner* pinner = nullptr;
    std::vector<std::unique_ptr<QWindow>> windows;
    // Declared last, so it is destroyed first, while the scheduler, pinner and windows it uses
    // still exist.
    std::unique_ptr<WindowBehavior> behavior;
};

TEST(WindowBehavior, ReadsThePinFromTheSettings) {
    struct Case {
        std::optional<QVariant> stored;
        bool pinned;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{QVariant(false), false}, Case{QVariant(true), true},
                          Case{QVariant(QStringLiteral("no")), true}, Case{QVariant(0), true}}) {
        BehaviorRig rig(c.stored);
        // Prints the stored value in the failure message so the case can be told apart.
        EXPECT_EQ(rig.behavior->pinned(), c.pinned) << (c.stored ? c.stored->toString().toStdString() : "absent");
    }
}

TEST(WindowBehavior, AWindowIsPinnedFromTheMomentItTakesTheHook) {
    BehaviorRig rig;
    QWindow* w = rig.addWindow(false);
    rig.behavior->attach(w);
    // attach applies the state once, even to a window that is still hidden.
    ASSERT_EQ(rig.pinner->appliedTo(w), 1u);
    EXPECT_EQ(*rig.pinner->lastFor(w), pinned);
    // Showing it applies the state again: a window system may drop what a hidden window was told.
    w->show();
    EXPECT_EQ(rig.pinner->appliedTo(w), 2u);
}

TEST(WindowBehavior, SwitchingThePinOffMakesTheWindowOrdinaryAndKeepsItSo) {
    BehaviorRig rig;
    QWindow* w = rig.addWindow(true);
    rig.behavior->attach(w);
    rig.behavior->setPinned(false);
    EXPECT_EQ(*rig.pinner->lastFor(w), ordinary);
    // Switching the pin off also writes false to the settings.
    EXPECT_FALSE(rig.settings->value(QStringLiteral("quelm.pinned")).toBool());

    // The window system puts it back above the others; the next check undoes that.
    const std::size_t applied = rig.pinner->appliedTo(w);
    // The fake now reports a window above the others but not on every desktop, which differs from
    // ordinary.
    rig.pinner->reported[w] = ReportedPinState{true, false};
    rig.scheduler.advance(0.49);
    // At 0.49 s of virtual time the check has not yet run.
    EXPECT_EQ(rig.pinner->appliedTo(w), applied);
    rig.scheduler.advance(0.01);
    // The check runs at 0.5 s, sees the difference and applies ordinary once more.
    EXPECT_EQ(rig.pinner->appliedTo(w), applied + 1);
    EXPECT_EQ(*rig.pinner->lastFor(w), ordinary);
    // Once it matches, the checks leave it alone.
    rig.scheduler.advance(5);
    // Five more seconds cover ten checks, and none of them applies again while the report matches.
    EXPECT_EQ(rig.pinner->appliedTo(w), applied + 1);
}

TEST(WindowBehavior, TheCheckReappliesOnlyVisibleWindowsThatDiffer) {
    BehaviorRig rig;
    QWindow* main = rig.addWindow(true);
    QWindow* other = rig.addWindow(true);
    QWindow* hidden = rig.addWindow(false);
    rig.behavior->attach(main);
    // Only main is attached; the check still looks at every window the callback lists.
    rig.pinner->reported[main] = ReportedPinState{true, true};
    // The window entered another desktop: it is no longer on every one.
    rig.pinner->reported[other] = ReportedPinState{true, false};
    rig.pinner->reported[hidden] = ReportedPinState{false, false};
    // A window system that can't tell is left alone.
    QWindow* unknown = rig.addWindow(true);
    // An empty report means the window system can't tell the state.
    rig.pinner->reported[unknown] = ReportedPinState{};
    const std::size_t mainApplied = rig.pinner->appliedTo(main);
    rig.scheduler.advance(0.5);
    // Main reports exactly pinned, so nothing is applied to it.
    EXPECT_EQ(rig.pinner->appliedTo(main), mainApplied);
    EXPECT_EQ(rig.pinner->appliedTo(other), 1u);
    EXPECT_EQ(*rig.pinner->lastFor(other), pinned);
    // The hidden window is left out even though its report differs.
    EXPECT_EQ(rig.pinner->appliedTo(hidden), 0u);
    EXPECT_EQ(rig.pinner->appliedTo(unknown), 0u);
}

TEST(WindowBehavior, ActivationPinsAndRaisesEveryVisibleWindow) {
    BehaviorRig rig;
    QWindow* a = rig.addWindow(true);
    QWindow* b = rig.addWindow(true);
    QWindow* hidden = rig.addWindow(false);
    rig.behavior->attach(a);
    rig.behavior->applicationActivated();
    // Window b was never attached and still gets pinned.
    EXPECT_EQ(*rig.pinner->lastFor(b), pinned);
    EXPECT_EQ(rig.pinner->appliedTo(hidden), 0u);
    ASSERT_EQ(rig.pinner->raised.size(), 2u);
    EXPECT_EQ(rig.pinner->raised[0], a);
    // The visible windows are raised in the callback's order, and the hidden one is not raised.
    EXPECT_EQ(rig.pinner->raised[1], b);
}

TEST(WindowBehavior, InstallsItsCheckOnceAndStopsItWhenGone) {
    BehaviorRig rig;
    QWindow* w = rig.addWindow(true);
    // No check is scheduled before the first attach.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);  // nothing runs before a window takes the hook
    rig.behavior->attach(w);
    rig.behavior->attach(w);
    rig.behavior->attach(rig.addWindow(true));
    // Attaching the same window twice and then a second window still leaves a single scheduled
    // check.
    EXPECT_EQ(rig.scheduler.pendingCount(), 1u);
    rig.behavior.reset();
    // Destroying the behavior removes its check from the scheduler.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
    // Advancing afterwards must not run anything of the destroyed behavior.
    rig.scheduler.advance(2);
}

}  // namespace
}  // namespace quelm
