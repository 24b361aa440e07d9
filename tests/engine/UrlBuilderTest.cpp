/*
 * Checks that UrlBuilder joins a path onto a base URL with exactly one slash between them,
 * percent-encodes query values while keeping their order, and treats a query already in the base
 * differently depending on whether items are added.
 */
#include "engine/UrlBuilder.h"

#include <gtest/gtest.h>

using namespace quelm;

TEST(UrlBuilder, AppendsThePathWithOneSlashWhateverTheBaseEndsIn) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://svc.example", "https://svc.example/api/listen-translate"},
        {"https://svc.example/", "https://svc.example/api/listen-translate"},
        {"https://svc.example/v2", "https://svc.example/v2/api/listen-translate"},
        {"https://svc.example/v2/", "https://svc.example/v2/api/listen-translate"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/listen-translate"},
    };
    // The base is streamed into each failure message, so a broken case names itself.
    for (const auto& [base, url] : cases)
        EXPECT_EQ(UrlBuilder(base).appendPath("/api/listen-translate").str(), url) << base;
}

TEST(UrlBuilder, KeepsQueryItemsInOrderAndEncodesHostileValues) {
    struct Case {
        std::string value;
        std::string encoded;
    };
    // A literal percent sign is escaped too ("%41" becomes "%2541"), so values are never read as
    // pre-encoded; an empty value leaves a bare "source=".
    const Case cases[] = {
        {"auto", "auto"},
        {"zh-Hant", "zh-Hant"},
        {"a&b=c", "a%26b%3Dc"},
        {"é", "%C3%A9"},
        {"/..", "%2F.."},
        {"a b+c", "a%20b%2Bc"},
        {"x#y?z", "x%23y%3Fz"},
        {"%41", "%2541"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto url = UrlBuilder("https://svc.example/")
                       .appendPath("/api/listen-translate")
                       .addQuery("source", c.value)
                       .addQuery("target", "en")
                       .str();
        EXPECT_EQ(url, "https://svc.example/api/listen-translate?source=" + c.encoded + "&target=en") << c.value;
    }
}

TEST(UrlBuilder, ItemsReplaceTheBaseQueryAndThePathGoesBeforeIt) {
    // Once addQuery runs, the base's "old=1" is dropped, and the appended path lands before the
    // query, not after it.
    EXPECT_EQ(UrlBuilder("https://svc.example/base?old=1").appendPath("api").addQuery("a", "b").str(),
              "https://svc.example/base/api?a=b");
    EXPECT_EQ(UrlBuilder("https://svc.example/base?old=1").appendPath("api").str(),
              "https://svc.example/base/api?old=1");
}
