// Pictures of the main states, saved for people to look at, with the palette checked
// at known points so that a broken theme fails.
#include "tests/ui/AppRig.h"
#include "ui/RendererChoice.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// The folder comes from the build through QUELM_SCREENSHOT_DIR, and every saved picture goes into
// it under a fixed name, so a later run overwrites the earlier pictures.
const QString folder = QStringLiteral(QUELM_SCREENSHOT_DIR);

// Colours of the palette, and blends of them as drawn over the background.
const QColor background(19, 19, 17);
const QColor accentGreen(99, 217, 124);
const QColor redOnBackground(43, 28, 24);    // accentRed at 0.12 over the background
const QColor greenOnBackground(27, 39, 28);  // accentGreen at 0.1 over the background
const QColor hairline(38, 38, 36);           // white at 0.08 over the background

// The fixture keeps the device pixel ratio of the last grab, and at() reads it, so at() gives the
// right pixel only after take() or an explicit set of ratio_ for the same image.
class Screenshot : public ::testing::Test {
protected:
    // Lays the window out, grabs it, saves it as <name>.png and keeps its pixel ratio; the grabbed
    // image is returned for colour checks.
    QImage take(AppRig& rig, const QString& name) {
        rig.layout();
        QImage image = rig.window()->grabWindow();
        EXPECT_FALSE(image.isNull());
        // mkpath succeeds when the folder already exists, so calling it on every take is harmless.
        QDir().mkpath(folder);
        // A failed save is only an EXPECT, so the colour checks on the returned image still run.
        EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        ratio_ = image.devicePixelRatio();
        return image;
    }

    // The colour at a point given in the item's own coordinates.
    QColor at(const QImage& image, AppRig& rig, const QString& itemName, QPointF point) {
        QQuickItem* i = rig.item(itemName);
        // A missing item records a non-fatal failure and returns a default, invalid QColor, so the
        // caller's comparison still runs and the test goes on.
        if (!i) {
            ADD_FAILURE() << "no item " << itemName.toStdString();
            return {};
        }
        // mapToScene gives logical scene coordinates, while the grabbed image is in device pixels;
        // for example, point (6, 20) at ratio 2 reads pixel (12, 40).
        const QPointF p = i->mapToScene(point) * ratio_;
        return image.pixelColor(p.toPoint());
    }

    static void expectNear(const QColor& actual, const QColor& expected, const char* where) {
        // This is the largest difference over the three channels, ignoring alpha; a tolerance of 3
        // absorbs rounding in blends, so (21, 20, 17) against (19, 19, 17) gives d = 2 and passes.
        const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                                std::abs(actual.blue() - expected.blue())});
        EXPECT_LE(d, 3) << where << ": got " << actual.name().toStdString() << ", expected "
                        << expected.name().toStdString();
    }

    // Starts at 1 and is overwritten by every grab.
    qreal ratio_ = 1;
};

// An X server without a GPU draws OpenGL in software; the window then takes Qt Quick's
// own software renderer, which repaints only what changed.
TEST(Renderer, WithoutAGpuTheWindowIsDrawnInSoftware) {
    // A renderer named in the environment overrides the choice made from the OpenGL renderer, so
    // the expectation below would not apply.
    if (RendererChoice::setByEnvironment()) GTEST_SKIP() << "the environment names a renderer";
    const std::optional<QString> gl = RendererChoice::openGLRenderer();
    // No OpenGL renderer string at all counts as software, the same as a known software
    // rasteriser.
    const bool softwareGl = !gl || RendererChoice::isSoftwareRasteriser(*gl);
    AppRig rig;
    rig.layout();
    ASSERT_TRUE(rig.window()->rendererInterface());
    // The equality must hold both ways: the Software graphics API appears exactly when OpenGL is
    // software, and a real GPU must not get it.
    EXPECT_EQ(rig.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software, softwareGl)
        << "GL_RENDERER: " << gl.value_or(QStringLiteral("none")).toStdString();
}

TEST_F(Screenshot, SignedOut) {
    AppRig rig;
    const QImage image = take(rig, QStringLiteral("signed-out"));
    // Pixel (4, 4) is read directly in device pixels, near the window's corner, where only the
    // background should be.
    expectNear(image.pixelColor(4, 4), background, "window background");
    QQuickItem* button = rig.item(QStringLiteral("signInButton"));
    ASSERT_TRUE(button);
    // The point is 6 units in from the button's left edge at half its height, where the button is
    // expected to be white.
    expectNear(at(image, rig, QStringLiteral("signInButton"), {6, button->height() / 2}), Qt::white,
               "sign-in button");
}

TEST_F(Screenshot, EmptyMainWindow) {
    AppRig rig({.signedIn = true});
    const QImage image = take(rig, QStringLiteral("empty"));
    QQuickItem* captions = rig.item(QStringLiteral("captionView"));
    ASSERT_TRUE(captions);
    // The point is 30 units in from the caption view's right edge and 6 down, where no caption
    // text is expected.
    expectNear(at(image, rig, QStringLiteral("captionView"), {captions->width() - 30, 6}), background,
               "caption area");
    QQuickItem* button = rig.item(QStringLiteral("startStopButton"));
    ASSERT_TRUE(button);
    expectNear(at(image, rig, QStringLiteral("startStopButton"), {6, button->height() / 2}), accentGreen,
               "start button");
    // y = -1 in the bottom bar's own coordinates is the pixel row just above it, where the rule is
    // drawn.
    expectNear(at(image, rig, QStringLiteral("bottomBar"), {4, -1}), hairline, "rule above the bottom bar");
}

TEST_F(Screenshot, ListeningWithLinesAndPreview) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Bom dia a todos, obrigado por virem.", "Good morning, everyone, and thank you for coming.", 1);
    rig.pair("Posso fazer uma pergunta?", "Can I ask a question?", 2);
    rig.pair("Claro.", "Of course.", 1);
    // An interim pair leaves an unfinished line after the three finished ones, giving the preview
    // named in the test.
    rig.interim("Quando é que a primeira versão", "When will the first version");
    const QImage image = take(rig, QStringLiteral("listening"));
    QQuickItem* button = rig.item(QStringLiteral("startStopButton"));
    ASSERT_TRUE(button);
    expectNear(at(image, rig, QStringLiteral("startStopButton"), {6, button->height() / 2}), redOnBackground,
               "stop button");
    QQuickItem* captions = rig.item(QStringLiteral("captionView"));
    expectNear(at(image, rig, QStringLiteral("captionView"), {captions->width() - 30, 6}), background,
               "caption area");
}

TEST_F(Screenshot, Finishing) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.pair("Obrigado a todos.", "Thank you, everyone.");
    // Stopping while the last pair may still be answered puts the model into finishing; the layout
    // draws that state before the guard below.
    rig.model().stop();
    rig.layout();
    ASSERT_TRUE(rig.model().finishing());
    const QImage image = take(rig, QStringLiteral("finishing"));
    QQuickItem* button = rig.item(QStringLiteral("startStopButton"));
    ASSERT_TRUE(button);
    // The button is dimmed to 0.6 while the last answers arrive.
    const QColor dimmed(19 + (43 - 19) * 0.6, 19 + (28 - 19) * 0.6, 17 + (24 - 17) * 0.6);
    expectNear(at(image, rig, QStringLiteral("startStopButton"), {6, button->height() / 2}), dimmed,
               "finishing button");
}

TEST_F(Screenshot, UpdateBanner) {
    AppRig rig({.signedIn = true});
    // The answer must be accepted and the banner shown before the grab; otherwise the colour check
    // would read whatever lies under the banner.
    ASSERT_TRUE(rig.answerUpdateCheck(
        R"({"build": 43, "version": "1.2", "url": "https://quelm.app/releases", "notes": ["Faster captions."]})"));
    ASSERT_TRUE(rig.shows(QStringLiteral("updateBanner")));
    const QImage image = take(rig, QStringLiteral("update-banner"));
    expectNear(at(image, rig, QStringLiteral("updateBanner"), {4, 3}), greenOnBackground, "banner");
}

TEST_F(Screenshot, SessionsSheetWithASavedSession) {
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.scheduler.advance(1.5);
    rig.pair("Bom dia a todos.", "Good morning, everyone.");
    rig.model().stop();
    // Settling after stop lets the stopped session reach the list; the rowTitle check below
    // confirms that a row is there before the picture is taken.
    rig.settle();
    rig.click(rig.item(QStringLiteral("sessionsButton")));
    ASSERT_TRUE(rig.item(QStringLiteral("sessionsView")));
    ASSERT_TRUE(rig.item(QStringLiteral("rowTitle")));
    const QImage image = take(rig, QStringLiteral("sessions"));
    expectNear(at(image, rig, QStringLiteral("sessionsView"), {3, 3}), background, "sheet background");
    expectNear(image.pixelColor(1, 1), QColor(10, 10, 9), "window behind the sheet, dimmed");

    // The export menu, a standard control, in the app's dark colours.
    QObject* menu = rig.object(QStringLiteral("exportMenu"));
    ASSERT_TRUE(menu);
    // The clicked signal is invoked directly instead of simulating a mouse press, and it opens the
    // menu whose state is checked next.
    QMetaObject::invokeMethod(rig.item(QStringLiteral("exportButton")), "clicked");
    rig.layout();
    // Either property is accepted as proof that the menu is showing.
    ASSERT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    const QImage withMenu = take(rig, QStringLiteral("sessions-export-menu"));
    auto* menuItem = rig.item(QStringLiteral("exportSrt"));
    ASSERT_TRUE(menuItem);
    expectNear(at(withMenu, rig, QStringLiteral("exportSrt"), {menuItem->width() - 3, 3}), background, "export menu");
}

// The overlay strip over a stand-in for what it floats over (a light page), at a thin
// background with the text outlined and at an opaque one.
TEST_F(Screenshot, OverlayAtTwoOpacities) {
    // The page is painted under the see-through overlay so that its blend can be predicted
    // exactly.
    const QColor page(226, 222, 212);
    const QColor ink(242, 239, 230);  // the text colour
    // Each case pairs the menu entry that sets the opacity with the file name of its picture and
    // the opacity used in the blend.
    struct Case {
        const char* menuItem;
        const char* name;
        double opacity;
    };
    for (const Case& c : {Case{"opacity25", "overlay-25", 0.25}, Case{"opacity100", "overlay-opaque", 1.0}}) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, with the overlay setting on, so the overlay window exists and
        // neither case sees the other's state.
        AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.overlay"), true}}});
        rig.startListening();
        rig.pair("Posso fazer uma pergunta?", "Can I ask a question?", 1);
        rig.pair("Claro, diga.", "Of course, go ahead.", 2);
        QMetaObject::invokeMethod(rig.item(QString::fromLatin1(c.menuItem)), "triggered");
        rig.layout();
        // qobject_cast gives null for anything that is not a QQuickWindow, and the assertion
        // covers both null and hidden.
        auto* overlay = qobject_cast<QQuickWindow*>(rig.object(QStringLiteral("overlayWindow")));
        ASSERT_TRUE(overlay && overlay->isVisible());
        QImage grabbed = overlay->grabWindow();
        ASSERT_FALSE(grabbed.isNull());
        // take() is not used for the overlay, so the ratio for at() is set here from this window's
        // grab.
        ratio_ = grabbed.devicePixelRatio();
        // The window is see-through: the picture shows it over the page.
        QImage image(grabbed.size(), QImage::Format_RGB32);
        image.fill(page);
        {
            // The painter lives in its own scope so that painting ends before the image is tagged
            // and saved.
            QPainter p(&image);
            p.drawImage(0, 0, grabbed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        // The new image starts with ratio 1; carrying over the grab's ratio keeps the saved
        // picture at the window's logical size.
        image.setDevicePixelRatio(ratio_);
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"))));

        // The background between the lines and the handle: the theme's, as opaque as set.
        const QColor blend(qRound(background.red() * c.opacity + page.red() * (1 - c.opacity)),
                           qRound(background.green() * c.opacity + page.green() * (1 - c.opacity)),
                           qRound(background.blue() * c.opacity + page.blue() * (1 - c.opacity)));
        // At 0.25 the blend is 19 × 0.25 + 226 × 0.75 = 174.25, 171.25 and 163.25, so it rounds to
        // (174, 171, 163); at 1.0 it is the plain background.
        expectNear(at(image, rig, QStringLiteral("overlayBackground"), {30, 5}), blend, "strip background");

        // The newest line is drawn in the text colour, outlined in black on the thin background.
        QQuickItem* newest = nullptr;
        // Outlined, the line is plain text (a text edit draws no outline).
        for (QQuickItem* t : rig.items(QString::fromLatin1(c.opacity < 0.5 ? "outlinedText" : "translationText")))
            if (t->window() == overlay && t->property("text").toString() == QStringLiteral("Of course, go ahead."))
                newest = t;
        ASSERT_TRUE(newest);
        int inked = 0;
        int dark = 0;
        // The items were filtered to this overlay window, so their scene coordinates are positions
        // in the overlay's grab.
        const QRectF box = QRectF(newest->mapToScene(QPointF()), QSizeF(newest->width(), newest->height()));
        // The box is scaled to device pixels and truncated, so the scan covers the line's whole
        // area in the composed image.
        for (int y = int(box.top() * ratio_); y < int(box.bottom() * ratio_); ++y)
            for (int x = int(box.left() * ratio_); x < int(box.right() * ratio_); ++x) {
                const QColor px = image.pixelColor(x, y);
                // A tolerance of 12 per channel still counts pixels near the text colour, while
                // heavily antialiased edges fall outside it.
                if (std::abs(px.red() - ink.red()) <= 12 && std::abs(px.green() - ink.green()) <= 12 &&
                    std::abs(px.blue() - ink.blue()) <= 12)
                    ++inked;
                // Pixels below 12 in every channel are counted as the black outline; neither the
                // page nor the strip background is that dark.
                if (px.red() < 12 && px.green() < 12 && px.blue() < 12) ++dark;
            }
        EXPECT_GT(inked, 50) << "the text is drawn in the text colour";
        // A count over 50 is required so that a few stray pixels cannot pass for text or outline;
        // on the opaque strip not even one dark pixel is allowed.
        if (c.opacity < 0.5)
            EXPECT_GT(dark, 50) << "the outline is drawn";
        else
            EXPECT_EQ(dark, 0) << "no outline on an opaque background";
    }
}

TEST_F(Screenshot, ReportSheet) {
    AppRig rig({.signedIn = true});
    // Setting the property opens the feedback sheet without a click, and the assertion after it
    // makes sure the sheet was loaded before the grab.
    rig.object(QStringLiteral("mainView"))->setProperty("showFeedback", true);
    ASSERT_TRUE(rig.item(QStringLiteral("feedbackView")));
    const QImage image = take(rig, QStringLiteral("report"));
    expectNear(at(image, rig, QStringLiteral("feedbackView"), {3, 3}), background, "sheet background");
}

}  // namespace
}  // namespace quelm
