/*
 * Checks the 8-4-4-4-12 UUID text form and changes the case of ASCII letters. Each char is cast to
 * unsigned char, since the <cctype> functions accept no negative value other than EOF.
 */
#include "account/UuidText.h"

#include <cctype>

namespace quelm {

bool isUuidText(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Indices 8, 13, 18 and 23 are the four dashes.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace quelm
