#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quelm {

// A session's date as the sheets show it: the locale's medium date (abbreviated
// month, no weekday) and short time, "Dec 11, 2026, 9:05 PM" in US English.
class SessionDates {
public:
    static QString mediumDateShortTime(const QDateTime& date, const QLocale& locale);
    // The medium date pattern, derived from the locale's long one (Qt has no medium).
    static QString mediumDateFormat(const QLocale& locale);
};

}  // namespace quelm
