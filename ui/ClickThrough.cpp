#include "ui/ClickThrough.h"

#include <QGuiApplication>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>

namespace quelm {

namespace {

xcb_connection_t* x11Connection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

ClickThrough::ClickThrough(QObject* parent) : QObject(parent) {
    if (xcb_connection_t* c = x11Connection()) {
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
        if (shape && shape->present) way_ = Way::x11Shape;
    } else if (qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        way_ = Way::waylandMask;
    }
    supported_ = way_ != Way::none;
}

bool ClickThrough::setInputArea(QWindow* window, const QRect& keep) {
    if (!window) return false;
    switch (way_) {
    case Way::none:
        return false;
    case Way::waylandMask:
        window->setMask(keep.isEmpty() ? QRegion() : QRegion(keep));
        return true;
    case Way::x11Shape:
        break;
    }
    xcb_connection_t* c = x11Connection();
    if (!c) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (keep.isEmpty()) {
        // No mask: the input shape is the whole window again.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const qreal ratio = window->devicePixelRatio();
        const xcb_rectangle_t rect{static_cast<int16_t>(std::floor(keep.x() * ratio)),
                                   static_cast<int16_t>(std::floor(keep.y() * ratio)),
                                   static_cast<uint16_t>(std::ceil(keep.width() * ratio)),
                                   static_cast<uint16_t>(std::ceil(keep.height() * ratio))};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 1, &rect);
    }
    xcb_flush(c);
    return true;
}

}  // namespace quelm
