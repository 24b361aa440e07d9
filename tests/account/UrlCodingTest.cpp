/*
 * Checks the URL helpers the account code uses. urlParameters reads callback parameters,
 * buildQuery, percentEncode and encodeUri write URLs, parseBaseUrl checks the configured service
 * address, isLoopbackHost recognises loopback hosts, and urlScheme reads a callback's scheme. Each
 * test is a table of inputs with the exact output expected.
 */
#include "account/UrlCoding.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

// A key in the fragment overrides the same key in the query. A key with no '=' maps to an empty
// string, and a malformed escape such as %zz is kept as written.
TEST(UrlCoding, ReadsRedirectParametersFromQueryAndFragment) {
    struct Case {
        const char* url;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"quelm://auth-callback?code=7ad589fa-89ec", {{"code", "7ad589fa-89ec"}}},
        // The service writes spaces in a redirect's query as '+'.
        {"quelm://auth-callback?error=server_error&error_description=Unable+to+exchange+external+code%3A+4%2F0",
         {{"error", "server_error"}, {"error_description", "Unable to exchange external code: 4/0"}}},
        {"quelm://auth-callback#error=access_denied&error_description=Nope",
         {{"error", "access_denied"}, {"error_description", "Nope"}}},
        {"quelm://auth-callback?code=a#code=b", {{"code", "b"}}},
        {"quelm://auth-callback", {}},
        {"quelm://auth-callback?flag&x=%zz", {{"flag", ""}, {"x", "%zz"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(urlParameters(c.url), c.expected) << c.url;
}

TEST(UrlCoding, EncodesQueriesStrictlyAndSignedLinksLikeTheBrowser) {
    // Query values escape ':' and '/' as well, and a space becomes %20, never '+'.
    EXPECT_EQ(buildQuery({{"redirect_to", "quelm://auth-callback"}, {"x", "a b"}}),
              "redirect_to=quelm%3A%2F%2Fauth-callback&x=a%20b");
    // With true as the second argument '/' is kept, so a path's separators survive while the space
    // is escaped.
    EXPECT_EQ(percentEncode("3f25/quelm-en-de 1.m4a", true), "3f25/quelm-en-de%201.m4a");
    // encodeURI keeps the URL's structure and valid escapes, and escapes what is left.
    EXPECT_EQ(encodeUri("https://h/storage/v1/object/sign/r/a b.txt?token=x.y-z_"),
              "https://h/storage/v1/object/sign/r/a%20b.txt?token=x.y-z_");
    EXPECT_EQ(encodeUri("https://h/a%20b/ü"), "https://h/a%20b/%C3%BC");
    // With false, '+' stays a plus instead of becoming a space.
    EXPECT_EQ(percentDecode("a%2Fb+c", false), "a/b+c");
}

TEST(UrlCoding, AcceptsOnlyPlainBaseUrlsAndKnowsLoopbackHosts) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
    };
    // Rejects credentials, a query, a fragment, an out-of-range port, a missing "//" and spaces.
    // An accepted host is lower-cased and loses IPv6 brackets.
    const Case cases[] = {
        {"https://project-ref.supabase.co", true, "project-ref.supabase.co"},
        {"https://Project.Example.com:8443/base/", true, "project.example.com"},
        {"http://[::1]:54321", true, "::1"},
        {"https://user:pw@evil.example.com", false, ""},
        {"https://h.example.com/?q=1", false, ""},
        {"https://h.example.com#x", false, ""},
        {"https://h.example.com:99999999", false, ""},
        {"https:h.example.com", false, ""},
        {"not a url", false, ""},
        {"https://exa mple.com", false, ""},
    };
    for (const auto& c : cases) {
        auto b = parseBaseUrl(c.url);
        EXPECT_EQ(b.has_value(), c.ok) << c.url;
        if (b && c.ok) {
            EXPECT_EQ(b->host, c.host) << c.url;
        }
    }
    // rest keeps the port and path after the host but drops the trailing slash.
    EXPECT_EQ(parseBaseUrl("https://h.example.com:8443/base/")->rest, ":8443/base");

    // Any dotted address with first part 127 counts. The checks below show that a name or address
    // only counts when its form is exact, with nothing appended and each part in range.
    for (const char* host : {"localhost", "127.0.0.1", "127.255.3.9", "::1"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"127.0.0", "127.0.0.1.example.com", "128.0.0.1", "localhost.example.com", "127.0.0.256"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(UrlCoding, FindsTheSchemeOfACallback) {
    // The scheme is lower-cased. A scheme that begins with a digit, or a URL with no scheme, gives
    // an empty string.
    EXPECT_EQ(urlScheme("QUELM://auth-callback?code=1"), "quelm");
    EXPECT_EQ(urlScheme("quelm:auth-callback"), "quelm");
    EXPECT_EQ(urlScheme("/relative/path"), "");
    EXPECT_EQ(urlScheme("1abc://x"), "");
}

}  // namespace
}  // namespace quelm
