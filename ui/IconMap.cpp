#include "ui/IconMap.h"

#include <QHash>

namespace quelm {

QString IconMap::resourcePath(const QString& systemName) {
    static const QHash<QString, QString> files = {
        {QStringLiteral("mic"), QStringLiteral("mic")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("laptop")},
        {QStringLiteral("pin"), QStringLiteral("pin")},
        {QStringLiteral("pin.fill"), QStringLiteral("pin-filled")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
        {QStringLiteral("gearshape"), QStringLiteral("gear")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("swap")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("download")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("rectangle.bottomthird.inset.filled"), QStringLiteral("overlay")},
        {QStringLiteral("line.3.horizontal"), QStringLiteral("grip")},
        // Apple's logo is theirs to ship; the sign-in button shows a neutral person glyph.
        {QStringLiteral("apple.logo"), QStringLiteral("person")},
    };
    const auto it = files.constFind(systemName);
    if (it == files.constEnd()) return {};
    return QStringLiteral(":/Quelm/icons/") + *it + QStringLiteral(".svg");
}

}  // namespace quelm
