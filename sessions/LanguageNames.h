#pragma once

#include <QString>

#include <functional>

namespace quelm {

// The language table as the session titles need it, handed in by the application
// (the table itself belongs to the app's model).
struct LanguageNames {
    // Display name of a code: "Auto-detect" for "auto", the table's name, else the
    // code in upper case.
    std::function<QString(const QString& code)> name;
    // Whether the code is one of the table's (exact, case-sensitive).
    std::function<bool(const QString& code)> isCode;
};

}  // namespace quelm
