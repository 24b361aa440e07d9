/*
 * Makes PKCE values and random URL-safe text. Random bytes from OpenSSL and SHA-256 digests both
 * pass through one local encoder that writes unpadded base64url. generate() draws the verifier
 * first and derives the challenge from it, so the two always belong together.
 */
#include "account/Pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace quelm {

namespace {

std::string base64Url(const unsigned char* data, std::size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Four characters for each three bytes, rounded up; unpadded output never needs more. For 48
    // random bytes that is 64, and for a 32-byte digest it is (128 + 2) / 3 = 43.
    out.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // One leftover byte gives two characters and two leftover bytes give three, with no '='
    // padding. A 32-byte digest leaves two bytes after ten whole groups, so 40 + 3 = 43
    // characters.
    if (i + 1 == size) {
        unsigned v = data[i] << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
    } else if (i + 2 == size) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
    }
    return out;
}

}  // namespace

std::string randomUrlSafeText(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    // Text from a failed generator would be guessable; there is no safe way on.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) std::abort();
    return base64Url(random.data(), random.size());
}

Pkce Pkce::generate() {
    Pkce p;
    p.verifier = randomUrlSafeText(48);
    p.challenge = challengeFor(p.verifier);
    return p;
}

std::string Pkce::challengeFor(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64Url(digest.data(), digest.size());
}

}  // namespace quelm
