// The caption look's settings: what is stored, how stored values are read, the size ladder.
#include "app/CaptionLook.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quelm {
namespace {

class CaptionLookSettings : public ::testing::Test {
protected:
    // Each call opens a new QSettings on the same ini file. A new CaptionLook therefore sees only
    // what an earlier one wrote to disk, as after a restart.
    std::shared_ptr<QSettings> settings() const {
        return std::make_shared<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    QTemporaryDir dir;
};

TEST_F(CaptionLookSettings, EmptySettingsGiveTheDefaults) {
    CaptionLook look(settings());
    EXPECT_EQ(look.textScale(), 1.0);
    EXPECT_EQ(look.lineStyleText(), QStringLiteral("both"));
    EXPECT_FALSE(look.overlay());
    EXPECT_EQ(look.overlayOpacity(), 0.75);
    EXPECT_EQ(look.overlayLines(), 2);
    EXPECT_FALSE(look.clickThrough());
}

TEST_F(CaptionLookSettings, EveryValueSurvivesARestart) {
    {
        CaptionLook look(settings());
        look.setTextScale(1.75);
        look.setLineStyleText(QStringLiteral("heard"));
        look.setOverlay(true);
        look.setOverlayOpacity(0.0);
        look.setOverlayLines(5);
        look.setClickThrough(true);
    }
    CaptionLook again(settings());
    EXPECT_EQ(again.textScale(), 1.75);
    EXPECT_EQ(again.lineStyleText(), QStringLiteral("heard"));
    EXPECT_TRUE(again.overlay());
    EXPECT_EQ(again.overlayOpacity(), 0.0);
    EXPECT_EQ(again.overlayLines(), 5);
    EXPECT_TRUE(again.clickThrough());
}

// Each case writes one raw value, then reads it back through a fresh look.
TEST_F(CaptionLookSettings, StoredValuesOutOfRangeOrUnreadableAreMended) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<QString(CaptionLook&)> read;
        QString expected;
    };
    auto scale = [](CaptionLook& l) { return QString::number(l.textScale()); };
    auto style = [](CaptionLook& l) { return l.lineStyleText(); };
    auto overlay = [](CaptionLook& l) { return QString::number(l.overlay()); };
    auto opacity = [](CaptionLook& l) { return QString::number(l.overlayOpacity()); };
    auto lines = [](CaptionLook& l) { return QString::number(l.overlayLines()); };
    // Scale is clamped to 0.8 to 3, and text or nan that does not parse gives 1. Line style is
    // case sensitive, so "Heard" falls back to "both". Overlay is on only for "true". Opacity is
    // clamped to 0 to 1. More than 5 lines becomes 5, but 0 gives the default 2 rather than a
    // minimum.
    const Case cases[] = {
        {"quelm.textScale", 7.0, scale, "3"},
        {"quelm.textScale", 0.1, scale, "0.8"},
        {"quelm.textScale", QStringLiteral("1.5"), scale, "1.5"},  // a text file keeps numbers as text
        {"quelm.textScale", QStringLiteral("huge"), scale, "1"},
        {"quelm.textScale", QStringLiteral("nan"), scale, "1"},
        {"quelm.lineStyle", QStringLiteral("translation"), style, "translation"},
        {"quelm.lineStyle", QStringLiteral("Heard"), style, "both"},
        {"quelm.overlay", QStringLiteral("true"), overlay, "1"},
        {"quelm.overlay", QStringLiteral("yes"), overlay, "0"},
        {"quelm.overlayOpacity", -2, opacity, "0"},
        {"quelm.overlayOpacity", 4, opacity, "1"},
        {"quelm.overlayLines", 9, lines, "5"},
        {"quelm.overlayLines", 0, lines, "2"},
    };
    for (const Case& c : cases) {
        auto s = settings();
        // Clearing first removes the previous case's key, so only one stored value is in play.
        s->clear();
        s->setValue(QLatin1String(c.key), c.stored);
        // The value must reach the file before the second QSettings opened inside settings() reads
        // it.
        s->sync();
        CaptionLook look(settings());
        EXPECT_EQ(c.read(look), c.expected) << c.key << " = " << c.stored.toString().toStdString();
    }
}

// The ladder runs 0.8, 0.9, 1.0, 1.1, 1.25 and then in quarter steps up to 3.0.
TEST_F(CaptionLookSettings, SizeStepsClimbTheLadderAndStopAtItsEnds) {
    CaptionLook look(settings());
    QSignalSpy changed(&look, &CaptionLook::textScaleChanged);
    std::vector<double> up;
    for (int i = 0; i < 14; ++i) {
        look.largerText();
        up.push_back(look.textScale());
    }
    EXPECT_EQ(up, (std::vector<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0}));
    // Going from 1.0 to 3.0 takes nine steps. The other five calls leave the scale at 3.0 and emit
    // nothing.
    EXPECT_EQ(changed.count(), 9);  // no signal once at the top
    look.resetTextSize();
    // Starting again from 1.0, one step down gives 0.9, and the two further steps stop at the 0.8
    // floor.
    look.smallerText();
    EXPECT_EQ(look.textScale(), 0.9);
    look.smallerText();
    look.smallerText();
    EXPECT_EQ(look.textScale(), 0.8);
    // A size set by hand between two steps goes to the next step each way.
    look.setTextScale(1.3);
    look.largerText();
    EXPECT_EQ(look.textScale(), 1.5);
    look.setTextScale(1.3);
    look.smallerText();
    EXPECT_EQ(look.textScale(), 1.25);
}

}  // namespace
}  // namespace quelm
