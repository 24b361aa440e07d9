#include "IconMap.h"

#include <QHash>

namespace quelm {

QString IconMap::resourcePath(const QString& systemName) {
    static const QHash<QString, QString> files = {
        {QStringLiteral("mic"), QStringLiteral("mic")},
        {QStringLiteral("laptop"), QStringLiteral("laptop")},
        {QStringLiteral("pin"), QStringLiteral("pin")},
        {QStringLiteral("pin-filled"), QStringLiteral("pin-filled")},
        {QStringLiteral("history"), QStringLiteral("history")},
        {QStringLiteral("gear"), QStringLiteral("gear")},
        {QStringLiteral("chevron-down"), QStringLiteral("chevron-down")},
        {QStringLiteral("swap"), QStringLiteral("swap")},
        {QStringLiteral("download"), QStringLiteral("download")},
        {QStringLiteral("close"), QStringLiteral("close")},
        {QStringLiteral("check"), QStringLiteral("check")},
        {QStringLiteral("overlay"), QStringLiteral("overlay")},
        {QStringLiteral("grip"), QStringLiteral("grip")},
        // Apple's logo is theirs to ship; the sign-in button shows a neutral person glyph.
        {QStringLiteral("person"), QStringLiteral("person")},
    };
    const auto it = files.constFind(systemName);
    if (it == files.constEnd()) return {};
    return QStringLiteral(":/Quelm/icons/") + *it + QStringLiteral(".svg");
}

}  // namespace quelm
