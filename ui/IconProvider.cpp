#include "ui/IconProvider.h"

#include "ui/IconMap.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>

namespace quelm {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::render(const QString& systemName, const QColor& color, QSize pixels) {
    const QString path = IconMap::resourcePath(systemName);
    if (pixels.isEmpty()) return {};
    if (path.isEmpty()) {
        // Not ours: an application's icon from the desktop's theme, in its own colours.
        const QIcon themed = QIcon::fromTheme(systemName);
        return themed.isNull() ? QImage() : themed.pixmap(pixels).toImage();
    }
    QImageReader reader(path);
    reader.setScaledSize(pixels);
    QImage shape = reader.read();
    if (shape.isNull()) return {};
    QImage tinted = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    return tinted;
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const int slash = id.lastIndexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    QColor color = Qt::black;
    if (slash >= 0) {
        const QColor parsed(QLatin1Char('#') + id.mid(slash + 1));
        if (parsed.isValid()) color = parsed;
    }
    const QSize pixels = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    QImage image = render(name, color, pixels);
    if (size) *size = image.size();
    return image;
}

}  // namespace quelm
