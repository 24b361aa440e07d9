/*
 * Holds the fixed labels of the caption-look controls and two formatters for the numbers shown
 * beside them, all static, so the QML singleton only forwards to them. Each property is CONSTANT
 * because its getter returns a literal, so a binding reads it once and never waits for a change
 * signal.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// The texts of the caption look's controls: text size, what a line shows, the overlay
// and its handle menu. Views read them through the QML singleton `LookTexts`.
class LookTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString largerText READ largerText CONSTANT)
    Q_PROPERTY(QString smallerText READ smallerText CONSTANT)
    Q_PROPERTY(QString actualSize READ actualSize CONSTANT)
    Q_PROPERTY(QString showBoth READ showBoth CONSTANT)
    Q_PROPERTY(QString showTranslation READ showTranslation CONSTANT)
    Q_PROPERTY(QString showHeard READ showHeard CONSTANT)
    Q_PROPERTY(QString overlayMode READ overlayMode CONSTANT)
    Q_PROPERTY(QString overlayHelp READ overlayHelp CONSTANT)
    Q_PROPERTY(QString leaveOverlay READ leaveOverlay CONSTANT)
    Q_PROPERTY(QString handleHelp READ handleHelp CONSTANT)
    Q_PROPERTY(QString background READ background CONSTANT)
    Q_PROPERTY(QString linesShown READ linesShown CONSTANT)
    Q_PROPERTY(QString clickThrough READ clickThrough CONSTANT)
    Q_PROPERTY(QString clickThroughUnavailable READ clickThroughUnavailable CONSTANT)

public:
    // QML creates the singleton through this constructor; the object keeps no state of its own.
    explicit LookTexts(QObject* parent = nullptr) : QObject(parent) {}

    // Each text is a literal in English; no translation lookup is made.
    static QString largerText() { return QStringLiteral("Larger text"); }
    static QString smallerText() { return QStringLiteral("Smaller text"); }
    static QString actualSize() { return QStringLiteral("Actual size"); }
    static QString showBoth() { return QStringLiteral("Translation and heard text"); }
    static QString showTranslation() { return QStringLiteral("Translation only"); }
    static QString showHeard() { return QStringLiteral("Heard text only"); }
    static QString overlayMode() { return QStringLiteral("Overlay mode"); }
    static QString overlayHelp() { return QStringLiteral("Show only the newest captions in a strip over other windows"); }
    static QString leaveOverlay() { return QStringLiteral("Leave overlay"); }
    static QString handleHelp() { return QStringLiteral("Drag to move · click for the menu"); }
    static QString background() { return QStringLiteral("Background"); }
    static QString linesShown() { return QStringLiteral("Lines shown"); }
    static QString clickThrough() { return QStringLiteral("Let clicks through to the window below"); }
    static QString clickThroughUnavailable() {
        return QStringLiteral("Let clicks through (this desktop doesn't allow it)");
    }

    // "Text size: 125 %"
    Q_INVOKABLE static QString textSize(double scale) {
        // The scale is a factor, not a percentage: 1.25 gives "Text size: 125 %", and 0.875 rounds
        // 87.5 up to 88.
        return QStringLiteral("Text size: %1 %").arg(qRound(scale * 100));
    }
    // "Transparent", "25 %", …, "Opaque"
    Q_INVOKABLE static QString opacityName(double opacity) {
        // Values outside 0 to 1 fall to the two names: -0.1 reads "Transparent" and 1.5 reads
        // "Opaque".
        if (opacity <= 0) return QStringLiteral("Transparent");
        if (opacity >= 1) return QStringLiteral("Opaque");
        // Rounding comes after the ends are tested, so 0.999 shows "100 %" rather than "Opaque",
        // and 0.004 shows "0 %".
        return QStringLiteral("%1 %").arg(qRound(opacity * 100));
    }
};

}  // namespace quelm
