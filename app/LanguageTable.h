#pragma once

#include <QString>

#include <vector>

namespace quelm {

// The languages offered for source and target, as (code, English name).
struct Language {
    QString code;
    QString name;
};

// The fixed 78-entry language table, sorted once by name on first use.
class LanguageTable {
public:
    // Ascending by name (plain code-point order).
    static const std::vector<Language>& sorted();
    // "Auto-detect" for "auto"; the table's name for an exact code match;
    // otherwise the code in upper case.
    static QString name(const QString& code);
    // Whether the code is one of the table's (exact; "auto" is not).
    static bool contains(const QString& code);
};

}  // namespace quelm
