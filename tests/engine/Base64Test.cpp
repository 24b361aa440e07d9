/*
 * Checks base64Encode with the standard alphabet and = padding: inputs of every length modulo
 * three, bytes that map to the last two symbols, and a long input that must stay on one line.
 */
#include "engine/Base64.h"

#include <gtest/gtest.h>

using namespace quelm;

TEST(Base64, EncodesTheStandardTestVectorsWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64Encode(in), out) << in;
}

TEST(Base64, UsesPlusAndSlashForHighBytesAndNeverBreaksLines) {
    EXPECT_EQ(base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
    EXPECT_EQ(base64Encode(std::string("\0\0", 2)), "AAA=");
    std::string long_(300, 'x');
    auto encoded = base64Encode(long_);
    // 300 bytes are 100 groups of three, each giving four characters with no padding.
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}
