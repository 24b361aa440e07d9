#include "app/LanguageTable.h"

#include <gtest/gtest.h>

#include <set>

namespace quelm {
namespace {

TEST(LanguageTable, IsSortedByNameWithMandarinUnderM) {
    const auto& table = LanguageTable::sorted();
    ASSERT_EQ(table.size(), 78u);
    std::vector<QString> names;
    for (const auto& l : table) names.push_back(l.name);
    const std::vector<QString> head = {"Afrikaans", "Akan",      "Albanian",  "Amharic", "Arabic",
                                       "Armenian",  "Azerbaijani", "Basque", "Belarusian", "Bengali",
                                       "Bulgarian", "Burmese",   "Catalan",   "Chinese (Traditional)", "Croatian",
                                       "Czech",     "Danish",    "Dutch",     "English"};
    EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + head.size()), head);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("Portuguese") + 1, at("Portuguese (Brazil)"));
    EXPECT_EQ(at("Portuguese (Brazil)") + 1, at("Punjabi"));
    EXPECT_EQ(at("Malayalam") + 1, at("Mandarin"));
    EXPECT_EQ(at("Mandarin") + 1, at("Marathi"));
    EXPECT_EQ(names.back(), "Zulu");
    EXPECT_EQ(names[names.size() - 2], "Vietnamese");
    std::set<QString> codes;
    for (const auto& l : table) codes.insert(l.code);
    EXPECT_EQ(codes.size(), 78u);
    EXPECT_EQ(codes.count("auto"), 0u);
}

TEST(LanguageTable, NamesCodesExactlyAndUpperCasesUnknownOnes) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh", "Mandarin"}, {"zh-Hant", "Chinese (Traditional)"}, {"pt-BR", "Portuguese (Brazil)"},
        {"auto", "Auto-detect"}, {"xx", "XX"}, {"PT", "PT"}, {"pt", "Portuguese"}, {"fil", "Filipino"},
        {"", ""}, {"pt-br", "PT-BR"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(LanguageTable::name(code), QString::fromUtf8(name)) << code;
    EXPECT_TRUE(LanguageTable::contains("zh-Hant"));
    EXPECT_FALSE(LanguageTable::contains("auto"));
    EXPECT_FALSE(LanguageTable::contains("PT"));
}

}  // namespace
}  // namespace quelm
