/*
 * Loads the caption settings from QSettings once, at construction, clamping each stored value into
 * its allowed range and falling back to defaults. Every setter normalises its input the same way,
 * writes and syncs the setting, then emits its signal only when the value actually changed. Text
 * size steps move along a fixed ladder of scales.
 */
#include "app/CaptionLook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quelm {

namespace {

const QString scaleKey = QStringLiteral("quelm.textScale");
const QString styleKey = QStringLiteral("quelm.lineStyle");
const QString overlayKey = QStringLiteral("quelm.overlay");
const QString opacityKey = QStringLiteral("quelm.overlayOpacity");
const QString linesKey = QStringLiteral("quelm.overlayLines");
const QString clickThroughKey = QStringLiteral("quelm.clickThrough");

// Must stay sorted ascending, because largerText and smallerText search it with upper_bound and
// lower_bound.
constexpr std::array<double, 12> ladder{0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

// A number as stored; text settings files keep numbers as text.
std::optional<double> readNumber(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Non-numeric text, NaN and infinities count as not stored, so the caller's default applies.
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// False unless a boolean true is stored.
bool readOff(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    // Text settings files store booleans as the string "true", so that string is accepted too;
    // anything else, including a missing key, reads as false.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("true");
}

// For example, 1.234 becomes 1.23, and 5 becomes 3.0.
double clampScale(double scale) {
    // Whole percents, so a size stepped to and fro lands where it began.
    return std::clamp(std::round(scale * 100.0) / 100.0, CaptionLook::minScale, CaptionLook::maxScale);
}

}  // namespace

CaptionLook::CaptionLook(std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), settings_(settings ? std::move(settings) : std::make_shared<QSettings>()) {
    textScale_ = clampScale(readNumber(*settings_, scaleKey).value_or(1.0));
    const QString style = settings_->value(styleKey).toString();
    // A missing or unknown style falls back to both.
    lineStyle_ = style == QLatin1String("translation") ? LineStyle::translation
                 : style == QLatin1String("heard")     ? LineStyle::heard
                                                       : LineStyle::both;
    overlay_ = readOff(*settings_, overlayKey);
    overlayOpacity_ = std::clamp(readNumber(*settings_, opacityKey).value_or(defaultOverlayOpacity), 0.0, 1.0);
    // A stored count is rounded and then clamped: 3.6 becomes 4, and a missing value gives the
    // minimum of 2.
    overlayLines_ = static_cast<int>(
        std::clamp(std::round(readNumber(*settings_, linesKey).value_or(minOverlayLines)), double(minOverlayLines),
                   double(maxOverlayLines)));
    clickThrough_ = readOff(*settings_, clickThroughKey);
}

void CaptionLook::persist(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    // Syncing on every change writes it out immediately instead of waiting for QSettings to do it
    // later.
    settings_->sync();
}

void CaptionLook::setTextScale(double scale) {
    if (!std::isfinite(scale)) return;
    scale = clampScale(scale);
    // The value is written before the comparison, so an unchanged value is stored again, but only
    // a change emits.
    persist(scaleKey, scale);
    if (scale == textScale_) return;
    textScale_ = scale;
    emit textScaleChanged();
}

void CaptionLook::largerText() {
    // The 0.001 margin makes a scale sitting on a rung move to the next one: 1.0 goes to 1.1, and
    // 1.05 also goes to 1.1. Past 3.0 the scale stays at the maximum.
    const auto next = std::upper_bound(ladder.begin(), ladder.end(), textScale_ + 0.001);
    setTextScale(next == ladder.end() ? maxScale : *next);
}

void CaptionLook::smallerText() {
    // Searching from just below the scale finds the first rung not below it; the rung before that
    // is the next smaller size. So 1.0 goes to 0.9, 1.05 goes to 1.0, and 0.8 stays at the
    // minimum.
    auto below = std::lower_bound(ladder.begin(), ladder.end(), textScale_ - 0.001);
    setTextScale(below == ladder.begin() ? minScale : *std::prev(below));
}

QString CaptionLook::lineStyleText() const {
    switch (lineStyle_) {
    case LineStyle::translation:
        return QStringLiteral("translation");
    case LineStyle::heard:
        return QStringLiteral("heard");
    case LineStyle::both:
        // both falls through to the return below, so every path returns a value.
        break;
    }
    return QStringLiteral("both");
}

void CaptionLook::setLineStyle(LineStyle style) {
    const bool changed = style != lineStyle_;
    lineStyle_ = style;
    persist(styleKey, lineStyleText());
    if (changed) emit lineStyleChanged();
}

void CaptionLook::setLineStyleText(const QString& text) {
    // Unrecognised text is ignored, and nothing is stored.
    if (text == QLatin1String("translation")) setLineStyle(LineStyle::translation);
    else if (text == QLatin1String("heard")) setLineStyle(LineStyle::heard);
    else if (text == QLatin1String("both")) setLineStyle(LineStyle::both);
}

void CaptionLook::setOverlay(bool on) {
    persist(overlayKey, on);
    if (on == overlay_) return;
    overlay_ = on;
    emit overlayChanged();
}

void CaptionLook::setOverlayOpacity(double opacity) {
    if (!std::isfinite(opacity)) return;
    // Rounded to whole percents like the scale, then kept between 0 and 1.
    opacity = std::clamp(std::round(opacity * 100.0) / 100.0, 0.0, 1.0);
    persist(opacityKey, opacity);
    if (opacity == overlayOpacity_) return;
    overlayOpacity_ = opacity;
    emit overlayOpacityChanged();
}

void CaptionLook::setOverlayLines(int count) {
    count = std::clamp(count, minOverlayLines, maxOverlayLines);
    persist(linesKey, count);
    if (count == overlayLines_) return;
    overlayLines_ = count;
    emit overlayLinesChanged();
}

void CaptionLook::setClickThrough(bool on) {
    persist(clickThroughKey, on);
    if (on == clickThrough_) return;
    clickThrough_ = on;
    emit clickThroughChanged();
}

}  // namespace quelm
