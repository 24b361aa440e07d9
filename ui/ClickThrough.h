#pragma once

#include <QObject>
#include <QRect>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// Lets clicks and scrolling pass through a window to the one below, except in one
// rectangle (the overlay's handle). On X11 the window's input shape (the SHAPE
// extension) is set to that rectangle; on Wayland Qt's window mask sets the surface's
// input region. Elsewhere, or on an X server without SHAPE, it is not supported.
class ClickThrough : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    explicit ClickThrough(QObject* parent = nullptr);

    bool supported() const { return supported_; }
    // Only `keep` (in the window's coordinates) takes input from now on; an empty
    // rectangle gives the whole window its input back. False when not supported.
    Q_INVOKABLE bool setInputArea(QWindow* window, const QRect& keep);
    Q_INVOKABLE bool restore(QWindow* window) { return setInputArea(window, QRect()); }

private:
    enum class Way { none, x11Shape, waylandMask };
    Way way_ = Way::none;
    bool supported_ = false;
};

}  // namespace quelm
