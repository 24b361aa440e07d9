/*
 * Turns the auth service's token answer, or a stored copy, into an AuthSession and back. fromJson
 * rejects an answer without both tokens or without a user whose id is UUID text. It reads each
 * expiry member with range checks through seconds() and derives a missing expires_at from
 * expires_in and now. toJson writes the same member names, so a saved session reads back through
 * fromJson.
 */
#include "account/AuthSession.h"

#include "account/UuidText.h"

#include <cmath>

namespace quelm {

namespace {

// Anything that is missing, not a string or empty reads as absent, so an empty token counts as
// missing.
std::optional<std::string> nonEmptyString(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    auto s = it->get<std::string>();
    if (s.empty()) return std::nullopt;
    return s;
}

// A count of seconds as the service (or a stored copy) writes it.
struct Seconds {
    bool present = false;
    // A finite whole count from 0 to the latest sensible expiry; `value` is 0 otherwise.
    bool sane = false;
    std::int64_t value = 0;
};

// present tells fromJson that the member exists even when its value is unusable; sane with value
// tells whether it can be used.
Seconds seconds(const nlohmann::json& j, const char* key) {
    Seconds out;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return out;
    out.present = true;
    // Range checks come before any conversion: a cast of an out-of-range double, or the
    // wrap of a huge unsigned, would be undefined or silently wrong.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        out.sane = v <= static_cast<std::uint64_t>(AuthSession::latestExpiry);
        if (out.sane) out.value = static_cast<std::int64_t>(v);
    } else if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        out.sane = v >= 0 && v <= AuthSession::latestExpiry;
        if (out.sane) out.value = v;
    } else {
        auto v = it->get<double>();
        out.sane = std::isfinite(v) && v >= 0 && v <= static_cast<double>(AuthSession::latestExpiry);
        // The conversion truncates a fraction: 3600.9 becomes 3600.
        if (out.sane) out.value = static_cast<std::int64_t>(v);
    }
    return out;
}

}  // namespace

std::optional<AuthSession> AuthSession::fromJson(const nlohmann::json& j, std::int64_t now) {
    if (!j.is_object()) return std::nullopt;
    auto access = nonEmptyString(j, "access_token");
    auto refresh = nonEmptyString(j, "refresh_token");
    if (!access || !refresh) return std::nullopt;
    auto userIt = j.find("user");
    if (userIt == j.end() || !userIt->is_object()) return std::nullopt;
    auto id = nonEmptyString(*userIt, "id");
    if (!id || !isUuidText(*id)) return std::nullopt;

    AuthSession s;
    s.accessToken = std::move(*access);
    s.refreshToken = std::move(*refresh);
    s.tokenType = nonEmptyString(j, "token_type").value_or("bearer");
    const auto in = seconds(j, "expires_in");
    const auto at = seconds(j, "expires_at");
    // Neither expiry member means the answer is not a session; one that is present but insane
    // still yields a session.
    if (!in.present && !at.present) return std::nullopt;
    s.expiresIn = in.value;
    // A present expires_at is taken as read, so an insane one becomes 0 and the session counts as
    // expired.
    if (at.present) {
        s.expiresAt = at.value;
    } else if (in.sane && AuthSession::isSaneExpiry(now) && in.value <= AuthSession::latestExpiry - now) {
        s.expiresAt = now + in.value;
    } else {
        s.expiresAt = 0;
    }
    // Stored lower-case, so the same user compares equal whatever case the service used.
    s.user.id = lowerAscii(*id);
    s.user.raw = *userIt;
    return s;
}

// expires_at is written even when 0; read back it is present and 0, so the restored session counts
// as expired and is refreshed.
nlohmann::json AuthSession::toJson() const {
    return nlohmann::json{
        {"access_token", accessToken}, {"token_type", tokenType}, {"expires_in", expiresIn},
        {"expires_at", expiresAt},     {"refresh_token", refreshToken}, {"user", user.raw},
    };
}

}  // namespace quelm
