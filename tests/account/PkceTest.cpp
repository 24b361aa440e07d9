/*
 * Tests the PKCE helpers: challengeFor against a known verifier and challenge pair, and generate
 * for length, alphabet, agreement with challengeFor and uniqueness.
 */
#include "account/Pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace quelm {
namespace {

TEST(Pkce, ChallengeIsTheUnpaddedBase64UrlSha256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// There are fifty draws. Each verifier must be 43 to 128 unreserved characters and carry the
// challenge challengeFor derives. It must also differ from every earlier draw, which set::insert's
// second flag reports.
TEST(Pkce, VerifiersAreLongUnreservedAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto p = Pkce::generate();
        EXPECT_GE(p.verifier.size(), 43u);
        EXPECT_LE(p.verifier.size(), 128u);
        EXPECT_EQ(p.verifier.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
                  std::string::npos);
        EXPECT_EQ(p.challenge, Pkce::challengeFor(p.verifier));
        EXPECT_TRUE(seen.insert(p.verifier).second);
    }
}

}  // namespace
}  // namespace quelm
