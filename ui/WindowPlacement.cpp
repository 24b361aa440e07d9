/*
 * Restores and records window geometry per mode in the settings. track places the window from its
 * stored rectangle, corrected by onScreens, then watches its position, size and visibility; each
 * move schedules a delayed save, and a pending save is also written when the window hides or the
 * application quits. One Tracked entry per mode holds the window and its pending timer.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quelm {

namespace {

QString keyFor(const QString& mode) { return QStringLiteral("quelm.place.") + mode; }

// Enough of a window to take hold of it and drag it back: a strip along its top.
constexpr int graspWidth = 64;
constexpr int graspHeight = 24;

}  // namespace

WindowPlacement::WindowPlacement(Scheduler& scheduler, std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), scheduler_(scheduler), settings_(settings ? std::move(settings) : std::make_shared<QSettings>()) {
    if (qGuiApp) connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::saveAll);
}

WindowPlacement::~WindowPlacement() = default;

QRect WindowPlacement::onScreens(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    if (!saved.isValid()) return saved;
    // Example: a saved 800×600 window at (3000, 100) yields an 800×24 grasp strip; it counts as
    // reachable on a screen showing at least 64×12 of that strip.
    const QRect grasp(saved.x(), saved.y(), saved.width(), std::min(saved.height(), graspHeight));
    for (const QRect& screen : screens) {
        const QRect seen = screen.intersected(grasp);
        if (seen.width() >= std::min(graspWidth, saved.width()) && seen.height() >= std::min(graspHeight / 2, grasp.height()))
            return saved;
    }
    // With no usable primary screen the saved place is kept, even when it lies off every screen.
    if (!primary.isValid()) return saved;
    // Example: a 2000×1200 window saved for a 1920×1040 primary area becomes 1920×1040, centred
    // there.
    const QSize size = saved.size().boundedTo(primary.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(primary.center());
    return placed;
}

QRect WindowPlacement::stored(const QString& mode) const { return settings_->value(keyFor(mode)).toRect(); }

QSize WindowPlacement::track(QWindow* window, const QString& mode) {
    if (!window) return {};
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    const QRect primary = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                           : QRect();
    const QRect saved = stored(mode);
    QRect place;
    if (saved.isValid()) {
        place = onScreens(saved, screens, primary);
        // The content's least size wins over a stored smaller one.
        window->setGeometry(QRect(place.topLeft(), place.size().expandedTo(window->minimumSize())));
    }

    Tracked& t = tracked_[mode];
    // Tracking the same window again in a mode only repositions it; its connections already exist.
    if (t.window == window) return place.size();
    // A new window for the mode replaces the old one, whose connections to this object are
    // dropped.
    if (t.window) t.window->disconnect(this);
    t.window = window;
    t.pending.invalidate();
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, [this, mode] { moved(mode); });
    // Hidden (the other mode, or quitting): its place as it was last shown.
    connect(window, &QWindow::visibleChanged, this, [this, mode](bool visible) {
        Tracked& t = tracked_[mode];
        if (!visible && t.pending) {
            t.pending.invalidate();
            save(mode);
        }
    });
    return place.size();
}

void WindowPlacement::moved(const QString& mode) {
    Tracked& t = tracked_[mode];
    if (!t.window || !t.window->isVisible()) return;
    // Each move of a visible window stores a new delayed save in pending; moves of a hidden window
    // are ignored.
    t.pending = scheduler_.after(settleSeconds, [this, mode] {
        tracked_[mode].pending.invalidate();
        save(mode);
    });
}

void WindowPlacement::save(const QString& mode) {
    const auto it = tracked_.find(mode);
    if (it == tracked_.end() || !it->second.window) return;
    QWindow* window = it->second.window;
    // An invalid geometry is not written, so the stored place is left as it was.
    if (!window->geometry().isValid()) return;
    settings_->setValue(keyFor(mode), window->geometry());
    settings_->sync();
}

void WindowPlacement::saveAll() {
    for (auto& [mode, t] : tracked_) {
        // Only modes with a save still waiting are written at quit; the others were already saved
        // or never moved.
        if (t.pending) {
            t.pending.invalidate();
            save(mode);
        }
    }
}

}  // namespace quelm
