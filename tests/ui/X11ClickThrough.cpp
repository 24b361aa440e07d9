// Click-through on a real X server: what the server holds as the window's input shape,
// and where a real click goes.
#include "ui/ClickThrough.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/QTest>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quelm {
namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A window that counts the presses it gets.
class Target : public QWindow {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->accept();
    }
};

std::vector<QRect> inputShape(QWindow& w) {
    std::vector<QRect> rects;
    auto* reply = xcb_shape_get_rectangles_reply(
        connection(), xcb_shape_get_rectangles(connection(), static_cast<xcb_window_t>(w.winId()), XCB_SHAPE_SK_INPUT),
        nullptr);
    if (!reply) return rects;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(reply);
    return rects;
}

// A real press and release at a point of the screen, as a mouse makes it.
void clickAt(QPoint screen) {
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(screen.x()),
                        static_cast<int16_t>(screen.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

TEST(X11ClickThrough, OnlyTheHandleTakesClicksTheCaptionsPassThemToTheWindowBelow) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ClickThrough clickThrough;
    ASSERT_TRUE(clickThrough.supported());

    Target below;
    below.setFlags(Qt::Window | Qt::FramelessWindowHint);
    below.setGeometry(100, 100, 600, 300);
    below.show();
    Target strip;
    strip.setFlags(Qt::Window | Qt::FramelessWindowHint);
    strip.setGeometry(100, 100, 600, 150);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    strip.raise();

    // Without click-through the strip takes the click.
    clickAt({400, 160});
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.presses + below.presses > 0; }, 3000));
    EXPECT_EQ(strip.presses, 1);
    EXPECT_EQ(below.presses, 0);

    const QRect handle(568, 6, 26, 26);
    ASSERT_TRUE(clickThrough.setInputArea(&strip, handle));
    const auto shape = inputShape(strip);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0], handle);

    clickAt({400, 160});  // the captions
    ASSERT_TRUE(QTest::qWaitFor([&] { return below.presses > 0; }, 3000));
    EXPECT_EQ(strip.presses, 1);
    clickAt({100 + 580, 100 + 18});  // the handle
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.presses > 1; }, 3000));
    EXPECT_EQ(below.presses, 1);

    // Back to a whole window: the shape covers it again.
    ASSERT_TRUE(clickThrough.restore(&strip));
    const auto whole = inputShape(strip);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], QRect(0, 0, 600, 150));
}

}  // namespace
}  // namespace quelm
