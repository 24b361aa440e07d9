#pragma once

#include "engine/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QWindow>

#include <map>
#include <memory>

namespace quelm {

// Remembers where each kind of window ("main", "overlay") was and how big, across
// starts, under "quelm.place.<mode>". A place on a screen that is gone comes back
// onto the primary screen.
class WindowPlacement : public QObject {
    Q_OBJECT

public:
    // How long the window rests before its place is written (a drag moves it many times).
    static constexpr double settleSeconds = 0.4;

    WindowPlacement(Scheduler& scheduler, std::shared_ptr<QSettings> settings, QObject* parent = nullptr);
    ~WindowPlacement() override;

    // Puts `window` where it was last time in `mode` (when known) and keeps its place
    // from now on. Call before the window is shown. Returns the size it had, which
    // may be below the window's least size for now; an invalid size when none is stored.
    QSize track(QWindow* window, const QString& mode);
    // The stored place of a mode; an empty rectangle when none is stored.
    QRect stored(const QString& mode) const;

    // Where a window stored at `saved` goes when the screens' available areas are
    // `screens`: where it was when enough of it shows on one of them to grab it, else
    // centred on `primary`, no larger than it.
    static QRect onScreens(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

private:
    struct Tracked {
        QPointer<QWindow> window;
        TimerHandle pending;  // a save waiting for the window to rest
    };
    void moved(const QString& mode);
    void save(const QString& mode);
    void saveAll();

    Scheduler& scheduler_;
    std::shared_ptr<QSettings> settings_;
    std::map<QString, Tracked> tracked_;
};

}  // namespace quelm
