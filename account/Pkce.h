#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm {

// Proof Key for Code Exchange (RFC 7636) with the S256 method: the verifier stays in the
// program, the challenge goes to the authorize endpoint, and only the holder of the
// verifier can exchange the code that comes back.
struct Pkce {
    std::string verifier;   // 64 characters of base64url from 48 random bytes
    std::string challenge;  // base64url(SHA-256(verifier)), no padding

    static Pkce generate();
    static std::string challengeFor(std::string_view verifier);
};

// Text of base64url characters made from `bytes` cryptographically random bytes (an
// OAuth `state`, for one): URL-safe as it is.
std::string randomUrlSafeText(std::size_t bytes);

}  // namespace quelm
