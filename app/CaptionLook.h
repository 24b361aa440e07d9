#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace quelm {

// How the captions look, as the user set it: the text size, what a line shows, and the
// overlay strip (on or off, its background, how many lines, whether clicks pass
// through). Every change is stored at once; the values are read once, when made.
class CaptionLook : public QObject {
    Q_OBJECT
    // 0.8 to 3.0; 1.0 is the normal size.
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    // "both" (translation and heard text), "translation" or "heard".
    Q_PROPERTY(QString lineStyle READ lineStyleText WRITE setLineStyleText NOTIFY lineStyleChanged)
    Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    // The overlay's background: 0 is fully transparent (the text gets an outline), 1 opaque.
    Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY overlayOpacityChanged)
    // How many of the newest lines the overlay shows: 2 to 5.
    Q_PROPERTY(int overlayLines READ overlayLines WRITE setOverlayLines NOTIFY overlayLinesChanged)
    // Clicks and scrolling on the overlay's captions reach the window below.
    Q_PROPERTY(bool clickThrough READ clickThrough WRITE setClickThrough NOTIFY clickThroughChanged)

public:
    enum class LineStyle { both, translation, heard };

    static constexpr double minScale = 0.8;
    static constexpr double maxScale = 3.0;
    static constexpr int minOverlayLines = 2;
    static constexpr int maxOverlayLines = 5;
    static constexpr double defaultOverlayOpacity = 0.75;

    explicit CaptionLook(std::shared_ptr<QSettings> settings, QObject* parent = nullptr);

    double textScale() const { return textScale_; }
    void setTextScale(double scale);
    // One step up or down the ladder of sizes (80 %, 90 %, 100 %, 110 %, 125 % … 300 %).
    Q_INVOKABLE void largerText();
    Q_INVOKABLE void smallerText();
    Q_INVOKABLE void resetTextSize() { setTextScale(1.0); }

    LineStyle lineStyle() const { return lineStyle_; }
    void setLineStyle(LineStyle style);
    QString lineStyleText() const;
    void setLineStyleText(const QString& text);

    bool overlay() const { return overlay_; }
    void setOverlay(bool on);
    double overlayOpacity() const { return overlayOpacity_; }
    void setOverlayOpacity(double opacity);
    int overlayLines() const { return overlayLines_; }
    void setOverlayLines(int count);
    bool clickThrough() const { return clickThrough_; }
    void setClickThrough(bool on);

signals:
    void textScaleChanged();
    void lineStyleChanged();
    void overlayChanged();
    void overlayOpacityChanged();
    void overlayLinesChanged();
    void clickThroughChanged();

private:
    void persist(const QString& key, const QVariant& value);

    std::shared_ptr<QSettings> settings_;
    double textScale_ = 1.0;
    LineStyle lineStyle_ = LineStyle::both;
    bool overlay_ = false;
    double overlayOpacity_ = defaultOverlayOpacity;
    int overlayLines_ = minOverlayLines;
    bool clickThrough_ = false;
};

}  // namespace quelm
