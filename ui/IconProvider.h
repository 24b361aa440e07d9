#pragma once

#include <QQuickImageProvider>

namespace quelm {

// Serves the bundled icons tinted in one colour: "image://icon/<system name>/<rrggbb or
// aarrggbb>". Tinting keeps the icon's shape (its alpha) and paints it in the colour.
class IconProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "icon";

    IconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon `systemName` at `pixels` × `pixels`, tinted; another name is looked up in the
    // desktop's icon theme (untinted); a null image when neither knows it.
    static QImage render(const QString& systemName, const QColor& color, QSize pixels);
};

}  // namespace quelm
