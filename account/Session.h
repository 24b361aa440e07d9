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
struct Session {
    // A session counts as expired this many seconds before its expiry, so a token is never
    // sent in its last moments.
    static constexpr std::int64_t expiryMargin = 30;

    std::string accessToken;
    std::string tokenType = "bearer";
    std::int64_t expiresIn = 0;
    std::int64_t expiresAt = 0;  // Unix seconds
    std::string refreshToken;
    AuthUser user;

    bool isExpired(std::int64_t now) const { return now >= expiresAt - expiryMargin; }

    // Reads the service's token answer (or a stored copy). A missing "expires_at" is
    // computed from "expires_in" and `now`. Nothing when a required member is missing.
    static std::optional<Session> fromJson(const nlohmann::json& j, std::int64_t now);
    nlohmann::json toJson() const;
};

}  // namespace quelm
