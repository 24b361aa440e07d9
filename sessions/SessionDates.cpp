#include "sessions/SessionDates.h"

#include <QRegularExpression>

namespace quelm {

QString SessionDates::mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday goes, with what separates it from the rest.
    static const QRegularExpression leadingWeekday(QStringLiteral("dddd[,،]?\\s*"));
    static const QRegularExpression trailingWeekday(QStringLiteral("[,،]?\\s*dddd"));
    format.remove(leadingWeekday);
    format.remove(trailingWeekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString SessionDates::mediumDateShortTime(const QDateTime& date, const QLocale& locale) {
    if (!date.isValid()) return {};
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace quelm
