#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quelm {

// The signed-in user as the auth service describes it.
struct AuthUser {
    std::string id;     // lower-case UUID text
    nlohmann::json raw;  // the whole user object, kept so a stored session round-trips
};

// A session of the auth service: the bearer token, the refresh token that renews it,
// and its expiry. Holds secrets: never print or log one.
struct AuthSession {
    // A session counts as expired this many seconds before its expiry, so a token is never
    // sent in its last moments.
    static constexpr std::int64_t expiryMargin = 30;
    // 9999-12-31T23:59:59Z. An expiry later than this, negative or not a finite number is
    // nonsense (a corrupt store, a broken answer): such a session counts as expired.
    static constexpr std::int64_t latestExpiry = 253402300799;

    std::string accessToken;
    std::string tokenType = "bearer";
    std::int64_t expiresIn = 0;
    std::int64_t expiresAt = 0;  // Unix seconds; 0 when the service gave no sensible expiry
    std::string refreshToken;
    AuthUser user;

    static bool isSaneExpiry(std::int64_t unixSeconds) { return unixSeconds > 0 && unixSeconds <= latestExpiry; }
    bool isExpired(std::int64_t now) const { return !isSaneExpiry(expiresAt) || now >= expiresAt - expiryMargin; }

    // Reads the service's token answer (or a stored copy). A missing "expires_at" is
    // computed from "expires_in" and `now`; an expiry that makes no sense reads as 0
    // (expired, so the session is refreshed). Nothing when a required member is missing.
    static std::optional<AuthSession> fromJson(const nlohmann::json& j, std::int64_t now);
    nlohmann::json toJson() const;
};

}  // namespace quelm
