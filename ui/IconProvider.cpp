#include "ui/IconProvider.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

namespace quelm {

namespace {

// The resource path of a bundled icon, or an empty string when there is none by that name.
// Only plain names are looked up, so a name can reach no other file.
QString bundledPath(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    if (!plain.match(name).hasMatch()) return {};
    QString path = QStringLiteral(":/Quelm/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

// A name an icon theme can hold ("firefox-esr", "org.gnome.Nautilus"): no path, so the
// theme lookup cannot be pointed at a file.
bool themeName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$"));
    return plain.match(name).hasMatch();
}

}  // namespace

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::render(const QString& name, const QColor& color, QSize pixels) {
    const QString path = bundledPath(name);
    if (pixels.isEmpty()) return {};
    if (path.isEmpty()) {
        // Not ours: an application's icon from the desktop's theme, in its own colours.
        if (!themeName(name)) return {};
        const QIcon themed = QIcon::fromTheme(name);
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
