/*
 * Turns an auth-service token answer, or a stored copy of one, into a Session. It rejects the
 * input when either token, the user object or a UUID user id is missing, and toJson writes the
 * same members back for storage.
 */
#include "Session.h"

#include "UuidText.h"

namespace quelm {

namespace {

std::optional<std::string> nonEmptyString(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    auto s = it->get<std::string>();
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<std::int64_t> integer(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    // A float is truncated, so an expires_in of 3600.9 becomes 3600.
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return it->get<std::int64_t>();
}

}  // namespace

std::optional<Session> Session::fromJson(const nlohmann::json& j, std::int64_t now) {
    if (!j.is_object()) return std::nullopt;
    auto access = nonEmptyString(j, "access_token");
    auto refresh = nonEmptyString(j, "refresh_token");
    if (!access || !refresh) return std::nullopt;
    auto userIt = j.find("user");
    if (userIt == j.end() || !userIt->is_object()) return std::nullopt;
    auto id = nonEmptyString(*userIt, "id");
    if (!id || !isUuidText(*id)) return std::nullopt;

    Session s;
    s.accessToken = std::move(*access);
    s.refreshToken = std::move(*refresh);
    // A missing or empty token_type falls back to bearer.
    s.tokenType = nonEmptyString(j, "token_type").value_or("bearer");
    s.expiresIn = integer(j, "expires_in").value_or(0);
    // expires_at wins over expires_in; with only expires_in, now 1000 and 3600 give 4000, and with
    // neither the answer is rejected.
    if (auto at = integer(j, "expires_at")) {
        s.expiresAt = *at;
    } else if (integer(j, "expires_in")) {
        s.expiresAt = now + s.expiresIn;
    } else {
        return std::nullopt;
    }
    // Lower-cased so the same id compares equal whatever case the service sent.
    s.user.id = lowerAscii(*id);
    s.user.raw = *userIt;
    return s;
}

nlohmann::json Session::toJson() const {
    return nlohmann::json{
        {"access_token", accessToken}, {"token_type", tokenType}, {"expires_in", expiresIn},
        {"expires_at", expiresAt},     {"refresh_token", refreshToken}, {"user", user.raw},
    };
}

}  // namespace quelm
