#include "app/LanguageTable.h"

#include <algorithm>

namespace quelm {

namespace {

std::vector<Language> storedOrder() {
    static const char* const entries[][2] = {
        {"pt", "Portuguese"}, {"en", "English"}, {"es", "Spanish"}, {"fr", "French"},
        {"de", "German"}, {"it", "Italian"}, {"nl", "Dutch"}, {"ru", "Russian"},
        {"uk", "Ukrainian"}, {"tr", "Turkish"}, {"hi", "Hindi"}, {"ja", "Japanese"},
        {"ko", "Korean"}, {"zh", "Mandarin"}, {"th", "Thai"}, {"af", "Afrikaans"},
        {"ak", "Akan"}, {"sq", "Albanian"}, {"am", "Amharic"}, {"ar", "Arabic"},
        {"hy", "Armenian"}, {"az", "Azerbaijani"}, {"eu", "Basque"}, {"be", "Belarusian"},
        {"bn", "Bengali"}, {"bg", "Bulgarian"}, {"my", "Burmese"}, {"ca", "Catalan"},
        {"zh-Hant", "Chinese (Traditional)"}, {"hr", "Croatian"}, {"cs", "Czech"}, {"da", "Danish"},
        {"et", "Estonian"}, {"fil", "Filipino"}, {"fi", "Finnish"}, {"gl", "Galician"},
        {"ka", "Georgian"}, {"el", "Greek"}, {"gu", "Gujarati"}, {"ha", "Hausa"},
        {"he", "Hebrew"}, {"hu", "Hungarian"}, {"is", "Icelandic"}, {"id", "Indonesian"},
        {"jv", "Javanese"}, {"kn", "Kannada"}, {"kk", "Kazakh"}, {"km", "Khmer"},
        {"rw", "Kinyarwanda"}, {"lo", "Lao"}, {"lv", "Latvian"}, {"lt", "Lithuanian"},
        {"mk", "Macedonian"}, {"ms", "Malay"}, {"ml", "Malayalam"}, {"mr", "Marathi"},
        {"mn", "Mongolian"}, {"ne", "Nepali"}, {"no", "Norwegian"}, {"fa", "Persian"},
        {"pl", "Polish"}, {"pt-BR", "Portuguese (Brazil)"}, {"pa", "Punjabi"}, {"ro", "Romanian"},
        {"sr", "Serbian"}, {"sd", "Sindhi"}, {"si", "Sinhala"}, {"sk", "Slovak"},
        {"sl", "Slovenian"}, {"su", "Sundanese"}, {"sw", "Swahili"}, {"sv", "Swedish"},
        {"ta", "Tamil"}, {"te", "Telugu"}, {"ur", "Urdu"}, {"uz", "Uzbek"},
        {"vi", "Vietnamese"}, {"zu", "Zulu"},
    };
    std::vector<Language> table;
    for (const auto& e : entries) table.push_back({QString::fromLatin1(e[0]), QString::fromLatin1(e[1])});
    return table;
}

}  // namespace

const std::vector<Language>& LanguageTable::sorted() {
    static const std::vector<Language> table = [] {
        auto t = storedOrder();
        // QString's operator< compares UTF-16 units, which orders these names by code point.
        std::stable_sort(t.begin(), t.end(), [](const Language& a, const Language& b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

bool LanguageTable::contains(const QString& code) {
    for (const auto& language : sorted())
        if (language.code == code) return true;
    return false;
}

QString LanguageTable::name(const QString& code) {
    if (code == QLatin1String("auto")) return QStringLiteral("Auto-detect");
    for (const auto& language : sorted())
        if (language.code == code) return language.name;
    return code.toUpper();
}

}  // namespace quelm
