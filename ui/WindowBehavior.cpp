/*
 * Holds the pin setting, read once from the settings when built and written on each change, and
 * pushes it to windows through a pinner. The first attach hooks one window and starts two
 * triggers: activation of the application reapplies the state to and raises every visible window,
 * and a repeating scheduler check reapplies it only where the reported state differs. The hooked
 * window is also reapplied each time it becomes visible.
 */
#include "ui/WindowBehavior.h"

#include "ui/FlagsWindowPinner.h"
#include "ui/X11WindowPinner.h"

#include <QGuiApplication>

namespace quelm {

namespace {

// True unless a boolean is stored; text settings files keep no types, so the words
// QSettings writes for a boolean count as one.
bool readPinned(const QSettings& settings) {
    const QVariant v = settings.value(QLatin1String(WindowBehavior::settingsKey));
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString && v.toString() == QLatin1String("false")) return false;
    return true;
}

}  // namespace

// Missing settings, pinner or window list fall back to a default QSettings, the platform pinner
// and Qt's top-level windows; placement_ is built last and shares settings_, which is already
// resolved by then.
WindowBehavior::WindowBehavior(Scheduler& scheduler, std::shared_ptr<QSettings> settings,
                               std::unique_ptr<WindowPinner> pinner, WindowList windows, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      settings_(settings ? std::move(settings) : std::make_shared<QSettings>()),
      pinner_(pinner ? std::move(pinner) : platformPinner()),
      windows_(std::move(windows)),
      placement_(scheduler, settings_) {
    if (!windows_) windows_ = [] { return QGuiApplication::topLevelWindows(); };
    pinned_ = readPinned(*settings_);
}

WindowBehavior::~WindowBehavior() = default;

std::unique_ptr<WindowPinner> WindowBehavior::platformPinner() {
    if (auto x11 = X11WindowPinner::create()) return x11;
    return std::make_unique<FlagsWindowPinner>();
}

void WindowBehavior::setPinned(bool pinned) {
    // Written and synced even when unchanged; the signal fires only on a real change.
    settings_->setValue(QLatin1String(settingsKey), pinned);
    settings_->sync();
    if (pinned_ != pinned) {
        pinned_ = pinned;
        emit pinnedChanged();
    }
    if (hooked_) apply(*hooked_);
}

void WindowBehavior::attach(QWindow* window) {
    if (!window) return;
    if (hooked_ != window) {
        // Only one window is hooked at a time: the visibility connection of the previous one is
        // dropped before the new one takes its place.
        QObject::disconnect(hookedVisible_);
        hooked_ = window;
        // Mapping a window again may drop what was asked of it while it was hidden.
        hookedVisible_ = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible && hooked_) apply(*hooked_);
        });
    }
    apply(*window);
    installTriggers();
}

void WindowBehavior::installTriggers() {
    // Triggers are installed once, by whichever window attaches first; later attaches only apply
    // the state.
    if (triggersInstalled_) return;
    triggersInstalled_ = true;
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationActivated();
        });
    }
    checkTimer_ = scheduler_.every(checkIntervalSeconds, [this] { check(); });
}

QList<QWindow*> WindowBehavior::visibleWindows() const {
    QList<QWindow*> visible;
    for (QWindow* w : windows_())
        if (w && w->isVisible()) visible.append(w);
    return visible;
}

void WindowBehavior::apply(QWindow& window) { pinner_->apply(window, wanted(pinned_)); }

void WindowBehavior::applicationActivated() {
    for (QWindow* w : visibleWindows()) {
        apply(*w);
        pinner_->raise(*w);
    }
}

void WindowBehavior::check() {
    const PinState want = wanted(pinned_);
    // Parts the pinner cannot report count as matching, so they are never reapplied by this check.
    for (QWindow* w : visibleWindows())
        if (!pinner_->current(*w).matches(want)) apply(*w);
}

}  // namespace quelm
