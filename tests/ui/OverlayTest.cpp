// The overlay strip: entering and leaving it, what it shows, its background and its menu.
#include "tests/ui/AppRig.h"

#include <QFont>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Looks up the object named overlayWindow and casts it with qobject_cast, so the result is null
// when no such object exists or it is not a QQuickWindow; the tests assert on that null.
QQuickWindow* overlayWindow(AppRig& rig) { return qobject_cast<QQuickWindow*>(rig.object(QStringLiteral("overlayWindow"))); }

// The texts of the overlay's lines, top to bottom.
QStringList overlayLines(AppRig& rig) {
    // Keeps only the translationText items that belong to the overlay window and whose grandparent
    // (the block holding the text) is visible, so hidden blocks and the main window's copies are
    // left out.
    QList<QQuickItem*> blocks;
    for (QQuickItem* t : rig.items(QStringLiteral("translationText")))
        if (t->window() == overlayWindow(rig) && t->parentItem()->parentItem()->isVisible()) blocks << t;
    // The order of items() is not the order on screen, so blocks are sorted by the scene y of each
    // text's top-left corner.
    std::sort(blocks.begin(), blocks.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList texts;
    for (QQuickItem* b : blocks) texts << b->property("text").toString();
    return texts;
}

// The overlay replaces the main window rather than sitting beside it: entering it hides the
// window, and it is frameless with a fully transparent window colour (alpha 0), so only what it
// draws shows.
TEST(Overlay, StandsInForTheWindowAndGoesBackByKeyOrMenu) {
    AppRig rig({.signedIn = true});
    QQuickWindow* overlay = overlayWindow(rig);
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->isVisible());

    rig.click(rig.item(QStringLiteral("overlayButton")));
    rig.settle();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_TRUE(overlay->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(overlay->color().alpha(), 0);
    // Pinned like the window it stands in for.
    ASSERT_TRUE(rig.pinner->lastFor(overlay));
    EXPECT_TRUE(rig.pinner->lastFor(overlay)->above);

    // The shortcut is sent to the overlay window itself, so it must work while the main window is
    // hidden; leaving also clears the overlay flag on the model's look.
    QTest::keyClick(overlay, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    rig.settle();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(rig.window()->isVisible());
    EXPECT_FALSE(rig.model().look()->overlay());

    // The same shortcut on the main window enters the overlay again, which is what lets the menu
    // path be tested next.
    QTest::keyClick(rig.window(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    rig.settle();
    ASSERT_TRUE(overlay->isVisible());
    // Emits the menu entry's triggered signal directly, without opening the menu.
    QMetaObject::invokeMethod(rig.item(QStringLiteral("leaveOverlay")), "triggered");
    rig.settle();
    EXPECT_TRUE(rig.window()->isVisible());
    EXPECT_FALSE(overlay->isVisible());
}

// The quelm.overlay setting set to true opens the overlay at start-up; signing out must hand
// control back to the main window.
TEST(Overlay, ARememberedOverlayOpensAtStartAndEndsWithSignOut) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
    EXPECT_TRUE(overlayWindow(rig)->isVisible());
    EXPECT_FALSE(rig.window()->isVisible());
    rig.account->signOut();
    rig.settle();
    EXPECT_TRUE(rig.window()->isVisible());
    EXPECT_FALSE(overlayWindow(rig)->isVisible());
}

// With six pairs and the default count, only the two newest show, "line five" then "line six";
// overlayStatus shows until the first line arrives.
TEST(Overlay, ShowsTheNewestLinesLargeAndAsManyAsAsked) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
    rig.startListening();
    EXPECT_TRUE(rig.shows(QStringLiteral("overlayStatus")));
    for (const char* n : {"one", "two", "three", "four", "five", "six"}) rig.pair(n, std::string("line ") + n);
    EXPECT_FALSE(rig.shows(QStringLiteral("overlayStatus")));
    EXPECT_EQ(overlayLines(rig), (QStringList{"line five", "line six"}));
    // Half again the window's text size.
    for (QQuickItem* t : rig.items(QStringLiteral("translationText")))
        if (t->window() == overlayWindow(rig)) {
            // Every overlay translation text is checked, hidden blocks included, at a pixel size
            // of 26.
            EXPECT_EQ(t->property("font").value<QFont>().pixelSize(), 26);
        }

    // Raising the count to 5 shows "line two" to "line six"; a seventh pair then pushes out the
    // oldest, leaving "line three" to "line seven".
    rig.model().look()->setOverlayLines(5);
    rig.settle();
    EXPECT_EQ(overlayLines(rig), (QStringList{"line two", "line three", "line four", "line five", "line six"}));
    rig.pair("seven", "line seven");
    EXPECT_EQ(overlayLines(rig), (QStringList{"line three", "line four", "line five", "line six", "line seven"}));

    // The newest line sits at the strip's bottom, above its margin.
    QQuickWindow* overlay = overlayWindow(rig);
    QQuickItem* last = nullptr;
    for (QQuickItem* t : rig.items(QStringLiteral("translationText")))
        if (t->window() == overlay && t->property("text").toString() == QStringLiteral("line seven")) last = t;
    ASSERT_TRUE(last);
    // Scene y of the newest text's bottom edge, which must land within 2 px of the window height
    // minus a 12 px margin.
    const double bottom = last->mapToScene(QPointF(0, last->height())).y();
    EXPECT_NEAR(bottom, overlay->height() - 12, 2);
}

// For each opacity entry the look stores the value, the background alpha follows it within 0.01,
// and the text is outlined only below 0.5 (0 and 0.25), with the chosen entry marked.
TEST(Overlay, BackgroundFollowsTheOpacityAndTheTextGetsAnOutlineWhenThin) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
    rig.startListening();
    rig.pair("Olá", "Hello");
    struct Case {
        const char* item;
        double opacity;
        bool outlined;
    };
    for (const Case& c : {Case{"opacity0", 0.0, true}, Case{"opacity25", 0.25, true}, Case{"opacity50", 0.5, false},
                          Case{"opacity100", 1.0, false}}) {
        QMetaObject::invokeMethod(rig.item(QString::fromLatin1(c.item)), "triggered");
        rig.settle();
        EXPECT_EQ(rig.model().look()->overlayOpacity(), c.opacity);
        const QColor bg = rig.property(QStringLiteral("overlayBackground"), "color").value<QColor>();
        EXPECT_NEAR(bg.alphaF(), c.opacity, 0.01) << c.item;
        EXPECT_EQ(rig.shows(QStringLiteral("outlinedText")), c.outlined) << c.item;
        EXPECT_TRUE(rig.property(QString::fromLatin1(c.item), "marked").toBool());
    }
}

TEST(Overlay, ClickThroughSaysSoWhereTheDesktopCannotDoIt) {
    // The offscreen platform has no input regions, like some Wayland desktops.
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
    QQuickItem* item = rig.item(QStringLiteral("overlayClickThrough"));
    ASSERT_TRUE(item);
    // The entry is disabled and its text says why, rather than being hidden.
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->property("text").toString(), QStringLiteral("Let clicks through (this desktop doesn't allow it)"));
}

// Starting from the handle menu begins listening, and the entry's text flips to "Stop" once
// running.
TEST(Overlay, TheHandleMenuStartsAndStopsAndSizesTheText) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
    QQuickItem* startStop = rig.item(QStringLiteral("overlayStartStop"));
    ASSERT_TRUE(startStop);
    EXPECT_EQ(startStop->property("text").toString(), QStringLiteral("Start listening"));
    QMetaObject::invokeMethod(startStop, "triggered");
    rig.settle();
    // The model reports running only after the audio tap succeeds, so the tap is answered before
    // running() is checked.
    rig.currentTap().succeed();
    rig.settle();
    EXPECT_TRUE(rig.model().running());
    EXPECT_EQ(startStop->property("text").toString(), QStringLiteral("Stop"));
    // One step of overlayLarger raises the text scale from 1.0 to 1.1; Ctrl+Minus on the overlay
    // brings it back to 1.0.
    QMetaObject::invokeMethod(rig.item(QStringLiteral("overlayLarger")), "triggered");
    rig.settle();
    EXPECT_EQ(rig.model().look()->textScale(), 1.1);
    QTest::keyClick(overlayWindow(rig), Qt::Key_Minus, Qt::ControlModifier);
    rig.settle();
    EXPECT_EQ(rig.model().look()->textScale(), 1.0);
}

}  // namespace
}  // namespace quelm
