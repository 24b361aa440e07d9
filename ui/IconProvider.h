#pragma once

#include <QQuickImageProvider>

namespace quelm {

// Serves the bundled icons tinted in one colour: "image://icon/<name>/<rrggbb or aarrggbb>",
// where <name> is the file's name in ui/icons without ".svg" ("mic", "pin-filled", …).
// Tinting keeps the icon's shape (its alpha) and paints it in the colour.
class IconProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "icon";

    IconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The bundled icon `name` at `pixels` × `pixels`, tinted; another name is looked up in
    // the desktop's icon theme (an application's icon, untinted); a null image when neither
    // knows it.
    static QImage render(const QString& name, const QColor& color, QSize pixels);
};

}  // namespace quelm
