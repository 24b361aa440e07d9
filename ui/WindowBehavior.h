#pragma once

#include "engine/Scheduler.h"
#include "ui/WindowPinner.h"
#include "ui/WindowPlacement.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelm {

// Keeps the app's windows pinned (above other windows, on every desktop) or ordinary,
// as the setting "quelm.pinned" says. The state is applied when a window takes the
// hook, when the pin changes, whenever the application becomes active, and by a check
// every half second that undoes what the window system changed.
class WindowBehavior : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the window behaviour.")
    Q_PROPERTY(bool pinned READ pinned WRITE setPinned NOTIFY pinnedChanged)

public:
    static constexpr double checkIntervalSeconds = 0.5;
    static constexpr const char* settingsKey = "quelm.pinned";

    using WindowList = std::function<QList<QWindow*>()>;

    // `windows` lists the application's windows; empty means Qt's top-level windows.
    WindowBehavior(Scheduler& scheduler, std::shared_ptr<QSettings> settings, std::unique_ptr<WindowPinner> pinner,
                   WindowList windows = {}, QObject* parent = nullptr);
    ~WindowBehavior() override;

    // True unless a boolean false is stored.
    bool pinned() const { return pinned_; }
    // Stores the pin at once and applies it to the hooked window.
    void setPinned(bool pinned);
    static PinState wanted(bool pinned) { return PinState{pinned, pinned}; }

    // The hook: `window` gets the pin state now and whenever it is shown again. The
    // first hook installs the activation observer and the periodic check.
    Q_INVOKABLE void attach(QWindow* window);
    // Puts `window` where it was in `mode` ("main" or "overlay") the last time, and
    // remembers its place from now on. Before the window is shown. Returns the size it
    // had (perhaps below its least size for now), or an invalid size.
    Q_INVOKABLE QSize keepPlace(QWindow* window, const QString& mode) { return placement_.track(window, mode); }
    WindowPlacement& placement() { return placement_; }
    // Every visible window gets the pin state and comes to the front.
    void applicationActivated();
    // Every visible window whose state differs from the wanted one gets it again.
    void check();

    // For a window system without its own pinner: the best one for this session.
    static std::unique_ptr<WindowPinner> platformPinner();

signals:
    void pinnedChanged();

private:
    void apply(QWindow& window);
    void installTriggers();
    QList<QWindow*> visibleWindows() const;

    Scheduler& scheduler_;
    std::shared_ptr<QSettings> settings_;
    std::unique_ptr<WindowPinner> pinner_;
    WindowList windows_;
    bool pinned_ = true;
    QPointer<QWindow> hooked_;
    QMetaObject::Connection hookedVisible_;
    bool triggersInstalled_ = false;
    TimerHandle checkTimer_;
    WindowPlacement placement_;
};

}  // namespace quelm
