// The captions at every text size and in each line style, and the keys and menu items
// that change them.
#include "tests/ui/AppRig.h"

#include <QFont>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Returns -1 for a null item, so a missing item fails the comparison without crashing.
int pixelSize(QQuickItem* item) { return item ? item->property("font").value<QFont>().pixelSize() : -1; }

// The first visible item named `name`.
QQuickItem* shown(AppRig& rig, const QString& name) {
    for (QQuickItem* i : rig.items(name))
        if (i->isVisible()) return i;
    return nullptr;
}

QQuickItem* firstBlock(AppRig& rig) {
    QQuickItem* text = shown(rig, QStringLiteral("translationText"));
    // The translation text sits two levels below the caption block, so the grandparent is the
    // whole block whose height is measured.
    return text ? text->parentItem()->parentItem() : nullptr;
}

TEST(TextSize, ScalesTheTextItsGapsAndThePlaceholdersTogether) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Bom dia a todos, obrigado por virem.", "Good morning everyone, thanks for coming.");
    rig.pair("Vamos começar.", "Let's begin.");
    rig.working(true);
    QQuickItem* block = firstBlock(rig);
    ASSERT_TRUE(block);
    const double heightAt100 = block->height();
    // Baseline at scale 1.0: 17 px translation, 11 px source, a 200-wide placeholder and a list
    // spacing of 18. At 2.0 each of these should exactly double.
    EXPECT_EQ(pixelSize(shown(rig, QStringLiteral("translationText"))), 17);
    EXPECT_EQ(pixelSize(shown(rig, QStringLiteral("sourceText"))), 11);
    EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->width(), 200);
    EXPECT_EQ(rig.item(QStringLiteral("captionList"))->property("spacing").toInt(), 18);

    rig.model().look()->setTextScale(2.0);
    rig.layout();
    EXPECT_EQ(pixelSize(shown(rig, QStringLiteral("translationText"))), 34);
    EXPECT_EQ(pixelSize(shown(rig, QStringLiteral("sourceText"))), 22);
    EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->width(), 400);
    EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->height(), 16);
    EXPECT_EQ(rig.item(QStringLiteral("captionList"))->property("spacing").toInt(), 36);
    // The long line reflows onto more lines of a narrow window: more than twice as tall.
    EXPECT_GT(firstBlock(rig)->height(), 2 * heightAt100);

    // An utterance being heard: the short placeholder scales too.
    rig.working(false);
    // The interim placeholder is 240 wide at scale 2.0, so it scales from 120 at 1.0.
    rig.interim("…", "");
    EXPECT_EQ(rig.item(QStringLiteral("previewPlaceholder"))->width(), 240);
}

TEST(TextSize, KeysStepTheSizeAndAreRemembered) {
    AppRig rig({.signedIn = true});
    struct Step {
        Qt::Key key;
        double expected;
    };
    // Plus and Equal both step up (1.1 to 1.25). Minus steps down to 0.8, and a further Minus
    // stays at 0.8, the lower end. Key 0 resets to 1.0.
    const Step steps[] = {{Qt::Key_Plus, 1.1}, {Qt::Key_Equal, 1.25}, {Qt::Key_Minus, 1.1},
                          {Qt::Key_Minus, 1.0}, {Qt::Key_Minus, 0.9}, {Qt::Key_Minus, 0.8},
                          {Qt::Key_Minus, 0.8}, {Qt::Key_0, 1.0},     {Qt::Key_Plus, 1.1}};
    for (const Step& s : steps) {
        QTest::keyClick(rig.window(), s.key, Qt::ControlModifier);
        rig.layout();
        EXPECT_EQ(rig.model().look()->textScale(), s.expected) << QKeySequence(s.key).toString().toStdString();
    }
    // The last step leaves 1.1, which is saved and shown as "110 %".
    EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.textScale")).toDouble(), 1.1);
    EXPECT_EQ(rig.text(QStringLiteral("textSizeHeading")), QStringLiteral("Text size: 110 %"));
}

TEST(TextSize, TheMenuStepsTooAndGreysOutAtTheEnds) {
    // Starting at 2.75, one step up reaches 3.0, the upper end, where the larger-text item is
    // disabled.
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.textScale"), 2.75}}});
    QQuickItem* larger = rig.item(QStringLiteral("largerText"));
    ASSERT_TRUE(larger);
    EXPECT_TRUE(larger->isEnabled());
    QMetaObject::invokeMethod(larger, "triggered");
    rig.layout();
    EXPECT_EQ(rig.model().look()->textScale(), 3.0);
    EXPECT_FALSE(larger->isEnabled());
    QMetaObject::invokeMethod(rig.item(QStringLiteral("actualSize")), "triggered");
    rig.layout();
    EXPECT_EQ(rig.model().look()->textScale(), 1.0);
}

// One row per line style: the saved style text, the menu item that picks it, whether the heard
// line is visible, the text of the main line, and whether the preview shows its translation.
struct StyleCase {
    const char* style;
    const char* menuItem;
    bool sourceShown;
    const char* mainText;
    bool previewTranslation;
};

class LineStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(LineStyles, ShowWhatTheStyleSays) {
    const StyleCase& c = GetParam();
    AppRig rig({.signedIn = true});
    QMetaObject::invokeMethod(rig.item(QString::fromLatin1(c.menuItem)), "triggered");
    rig.layout();
    EXPECT_EQ(rig.model().look()->lineStyleText(), QString::fromLatin1(c.style));
    EXPECT_TRUE(rig.property(QString::fromLatin1(c.menuItem), "marked").toBool());
    EXPECT_EQ(rig.settings->value(QStringLiteral("quelm.lineStyle")).toString(), QString::fromLatin1(c.style));

    rig.startListening();
    rig.pair("Obrigado.", "Thank you.");
    rig.interim("E agora", "And now");
    EXPECT_EQ(shown(rig, QStringLiteral("sourceText")) != nullptr, c.sourceShown);
    QQuickItem* main = shown(rig, QStringLiteral("translationText"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->property("text").toString(), QString::fromUtf8(c.mainText));
    EXPECT_EQ(rig.shows(QStringLiteral("previewTranslation")), c.previewTranslation);
    // The heard text of the preview is what is being heard: every style shows it.
    EXPECT_TRUE(rig.shows(QStringLiteral("previewSource")));
}

// Under "heard", the main translationText item carries the heard text ("Obrigado.") and the
// preview shows no translation.
INSTANTIATE_TEST_SUITE_P(, LineStyles,
                         ::testing::Values(StyleCase{"both", "styleBoth", true, "Thank you.", true},
                                           StyleCase{"translation", "styleTranslation", false, "Thank you.", true},
                                           StyleCase{"heard", "styleHeard", false, "Obrigado.", false}));

TEST(LineStyle, AHeardOnlyLineWithoutHeardTextTakesNoRoom) {
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.lineStyle"), QStringLiteral("heard")}}});
    rig.startListening();
    // A pair with an empty source under the heard-only style leaves a block with nothing to show,
    // and that block must be hidden.
    rig.pair("", "Translated without a transcript");
    rig.pair("Olá", "Hello");
    int visibleBlocks = 0;
    for (QQuickItem* t : rig.items(QStringLiteral("translationText")))
        if (t->parentItem()->parentItem()->isVisible()) ++visibleBlocks;
    EXPECT_EQ(visibleBlocks, 1);
}

}  // namespace
}  // namespace quelm
