// Where the window comes back: its place per mode across starts, and onto a screen that
// is still there.
#include "tests/ui/AppRig.h"

#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(WindowPlacement, APlaceOnAScreenStillThereIsKeptElseItComesToThePrimaryScreen) {
    // Left is the primary screen's available area and is passed as the primary screen below.
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1024);
    struct Case {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    };
    const Case cases[] = {
        {"on the primary screen", {100, 100, 400, 500}, {left}, {100, 100, 400, 500}},
        {"on the second screen", {2000, 50, 400, 500}, {left, right}, {2000, 50, 400, 500}},
        {"second screen unplugged", {2000, 50, 400, 500}, {left}, {760, 275, 400, 500}},
        {"top strip just reachable", {1850, 10, 400, 500}, {left}, {1850, 10, 400, 500}},
        {"only a sliver of the top left", {1900, 10, 400, 500}, {left}, {760, 275, 400, 500}},
        {"above the screen, its top out of reach", {100, -300, 400, 500}, {left}, {760, 275, 400, 500}},
        {"larger than the screen left", {3000, 0, 2500, 1400}, {left}, {0, 0, 1920, 1050}},
        {"nothing stored", QRect(), {left}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::onScreens(c.saved, c.screens, left), c.expected) << c.what;
}

TEST(WindowPlacement, TheMainWindowComesBackWhereItWasAndKeepsItsNewPlace) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 40 and 30 pixels inside the primary screen's available area, so the place is kept as stored.
    const QRect stored(screen.x() + 40, screen.y() + 30, 420, 520);
    QRect moved;
    {
        AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.place.main"), stored}}});
        EXPECT_EQ(rig.window()->geometry(), stored);
        moved = QRect(stored.x() + 20, stored.y() + 10, 380, 480);
        rig.window()->setGeometry(moved);
        rig.layout();
        // Written once the window rests, not at every step of a drag.
        EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.place.main")).toRect(), stored);
        rig.scheduler.advance(WindowPlacement::settleSeconds);
        // Only after settleSeconds of virtual time does the new place get written.
        EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.place.main")).toRect(), moved);
    }
    // A new rig stands for the next start, reading the place the last one wrote.
    AppRig again({.signedIn = true, .settings = {{QStringLiteral("quelm.place.main"), moved}}});
    EXPECT_EQ(again.window()->geometry(), moved);
}

TEST(WindowPlacement, APlaceOffEveryScreenComesBackOnThePrimaryOne) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    AppRig rig({.signedIn = true,
                .settings = {{QStringLiteral("quelm.place.main"), QRect(screen.right() + 3000, 40, 400, 500)}}});
    EXPECT_TRUE(screen.contains(rig.window()->geometry())) << rig.window()->geometry().x();
    // Moving it back keeps its stored size.
    EXPECT_EQ(rig.window()->size(), QSize(400, 500));
}

TEST(WindowPlacement, AStoredSizeBelowTheContentsLeastSizeGrowsToIt) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.place.main"), QRect(10, 10, 100, 100)}}});
    // A stored 100 by 100 grows to 280 by 340, the least size of the contents.
    EXPECT_EQ(rig.window()->size(), QSize(280, 340));
}

}  // namespace
}  // namespace quelm
