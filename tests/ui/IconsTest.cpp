/*
 * Checks that IconProvider draws every icon name the views use, tinted entirely in the requested
 * colour and at the requested size. It also checks that unknown names, and names carrying a path,
 * suffix or different case, give a null image. Finally it checks that the image-provider entry
 * point reads the colour from the part of the id after the slash.
 */
#include "ui/IconProvider.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Every icon the views ask for, by its file name in ui/icons.
const char* const usedIcons[] = {"mic",   "laptop", "pin",     "pin-filled", "history", "gear",   "chevron-down",
                                 "swap",  "download", "close", "check",      "overlay", "grip",   "person"};

// Pixels that are not fully opaque, such as antialiased edges, are skipped. Every opaque pixel
// must equal the ink exactly, and there must be more than 20 of them, so an icon that renders
// blank or in its own colours fails.
TEST(Icons, EveryNameTheViewsUseDrawsInTheAskedColour) {
    const QColor ink(242, 239, 230);
    for (const char* name : usedIcons) {
        const QImage image = IconProvider::render(QString::fromLatin1(name), ink, QSize(48, 48));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(48, 48)) << name;
        int drawn = 0;
        bool onlyInk = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 255) continue;
                ++drawn;
                onlyInk = onlyInk && c.rgb() == ink.rgb();
            }
        EXPECT_GT(drawn, 20) << name << " draws next to nothing";
        EXPECT_TRUE(onlyInk) << name << " is not tinted";
    }
}

TEST(Icons, AnUnknownNameDrawsNothing) {
    // An unknown name yields a null image rather than a placeholder.
    EXPECT_TRUE(IconProvider::render(QStringLiteral("figure.wave"), Qt::white, QSize(24, 24)).isNull());
    // A path or a suffix in the name reaches no other file.
    for (const char* name : {"../icons/mic", "icons/mic", "mic.svg", "/Quelm/icons/mic", ":/Quelm/icons/mic", "Mic"})
        EXPECT_TRUE(IconProvider::render(QString::fromLatin1(name), Qt::white, QSize(24, 24)).isNull()) << name;
}

TEST(Icons, TheProviderReadsTheColourFromTheAddress) {
    IconProvider provider;
    QSize size;
    // The id "mic/63d97c" names the icon before the slash and the colour as six hex digits after
    // it, here 0x63, 0xd9, 0x7c. The requested size of 32x32 is also written back through `size`.
    const QImage image = provider.requestImage(QStringLiteral("mic/63d97c"), &size, QSize(32, 32));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(size, QSize(32, 32));
    // The pixel at (16, 8) is expected to lie on the drawn glyph and to carry the colour from the
    // id.
    EXPECT_EQ(image.pixelColor(16, 8).rgb(), QColor(0x63, 0xd9, 0x7c).rgb());
}

}  // namespace
}  // namespace quelm
