// quelm-image-diff [--tolerance N] [--reach R] BEFORE AFTER [DIFFS]
//
// Compares two pictures, or the same-named PNG pictures of two folders, pixel by pixel.
// A pixel differs when one of its channels differs by more than the tolerance (default
// 8 of 255) from the pixel at the same place, and, with a reach R, from every pixel of
// BEFORE within R pixels (so that edges drawn half a pixel apart, as two renderers
// antialias them, do not count while anything moved or recoloured does). Prints, per picture, how many pixels differ and by how much at most; with
// DIFFS, writes there a picture of each that differs (the differing pixels in red over
// a dimmed copy of AFTER). Exits with 1 when a picture is missing or of another size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct Difference {
    long long pixels = 0;   // beyond the tolerance
    int largest = 0;        // the largest channel difference anywhere
    long long total = 0;
};

int channelDifference(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

// The smallest difference between `q` and the pixels of `a` within `reach` of (x, y).
int nearestDifference(const QImage& a, int x, int y, QRgb q, int reach) {
    int best = 255;
    for (int yy = std::max(0, y - reach); yy <= std::min(a.height() - 1, y + reach); ++yy) {
        const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(yy));
        for (int xx = std::max(0, x - reach); xx <= std::min(a.width() - 1, x + reach); ++xx)
            best = std::min(best, channelDifference(line[xx], q));
    }
    return best;
}

Difference compare(const QImage& a, const QImage& b, int tolerance, int reach, QImage* picture) {
    Difference d;
    d.total = static_cast<long long>(a.width()) * a.height();
    if (picture) {
        *picture = b.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < picture->height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture->scanLine(y));
            for (int x = 0; x < picture->width(); ++x)
                line[x] = qRgb(qGray(line[x]) / 3, qGray(line[x]) / 3, qGray(line[x]) / 3);
        }
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int diff = channelDifference(la[x], lb[x]);
            if (diff > tolerance && reach > 0) diff = nearestDifference(a, x, y, lb[x], reach);
            d.largest = std::max(d.largest, diff);
            if (diff > tolerance) {
                ++d.pixels;
                if (picture) picture->setPixel(x, y, qRgb(255, 40, 40));
            }
        }
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int tolerance = 8;
    int reach = 0;
    while (args.size() >= 2 && (args[0] == QLatin1String("--tolerance") || args[0] == QLatin1String("--reach"))) {
        (args[0] == QLatin1String("--tolerance") ? tolerance : reach) = args[1].toInt();
        args = args.mid(2);
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: quelm-image-diff [--tolerance N] [--reach R] BEFORE AFTER [DIFFS]\n", stderr);
        return 2;
    }
    const QFileInfo before(args[0]), after(args[1]);
    const QString diffs = args.size() == 3 ? args[2] : QString();
    if (!diffs.isEmpty()) QDir().mkpath(diffs);

    QStringList names;
    if (before.isDir())
        names = QDir(before.filePath()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    else
        names = {QString()};

    bool failed = false;
    for (const QString& name : names) {
        const QString a = name.isEmpty() ? before.filePath() : QDir(before.filePath()).filePath(name);
        const QString b = name.isEmpty() ? after.filePath() : QDir(after.filePath()).filePath(name);
        const QString shown = name.isEmpty() ? QFileInfo(a).fileName() : name;
        const QImage ia = QImage(a).convertToFormat(QImage::Format_ARGB32);
        const QImage ib = QImage(b).convertToFormat(QImage::Format_ARGB32);
        if (ia.isNull() || ib.isNull()) {
            std::printf("%-28s missing\n", qPrintable(shown));
            failed = true;
            continue;
        }
        if (ia.size() != ib.size()) {
            std::printf("%-28s size %dx%d against %dx%d\n", qPrintable(shown), ia.width(), ia.height(), ib.width(),
                        ib.height());
            failed = true;
            continue;
        }
        QImage picture;
        const Difference d = compare(ia, ib, tolerance, reach, diffs.isEmpty() ? nullptr : &picture);
        std::printf("%-28s %7lld of %lld pixels differ by more than %d (%.3f %%), largest difference %d\n",
                    qPrintable(shown), d.pixels, d.total, tolerance, 100.0 * d.pixels / d.total, d.largest);
        if (d.pixels > 0 && !diffs.isEmpty()) picture.save(QDir(diffs).filePath(shown));
    }
    return failed ? 1 : 0;
}
