/*
 * Names and parses the translation kinds, and judges the addresses of the user's own servers.
 * urlSafety takes the scheme and, through urlHost, the host from a URL and sorts it into secure,
 * plainLocal or refused. configProblem runs each address the configuration needs through
 * urlSafety, checks the model names, and returns the first problem as a sentence for the user.
 * Hosts are judged only by their names or literal addresses and are never resolved.
 */
#include "app/OwnServiceConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace quelm {

// The none case breaks out of the switch and shares the "none" fallback with any value outside the
// three enumerators.
std::string translateKindName(TranslateKind kind) {
    switch (kind) {
    case TranslateKind::chat: return "chat";
    case TranslateKind::libretranslate: return "libretranslate";
    case TranslateKind::none: break;
    }
    return "none";
}

// Matching is exact and case-sensitive, so any other name, including an empty one, gives nullopt.
std::optional<TranslateKind> parseTranslateKind(std::string_view name) {
    if (name == "chat") return TranslateKind::chat;
    if (name == "libretranslate") return TranslateKind::libretranslate;
    if (name == "none") return TranslateKind::none;
    return std::nullopt;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which it does not accept.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Without "://" this returns an empty scheme and leaves rest as the caller set it, so urlHost and
// urlSafety find no http(s) scheme and no host.
std::string_view schemeOf(std::string_view url, std::string_view& rest) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    rest = url.substr(colon + 3);
    return url.substr(0, colon);
}

// Loopback, RFC 1918, link-local and IPv6 unique-local/link-local addresses, and
// names that only resolve on this machine or the local network.
bool isLocalHost(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
        host.ends_with(".lan") || host.ends_with(".home.arpa"))
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const auto a = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        // (a[1] & 0xF0) == 16 covers 172.16 to 172.31: for 172.20, 20 & 0xF0 = 16, so it counts;
        // for 172.32 the result is 32, so it does not.
        return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
               (a[0] == 169 && a[1] == 254);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        const unsigned char* b = v6.s6_addr;
        static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::equal(b, b + 16, loop) || (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
    }
    return false;
}

}  // namespace

std::string urlHost(std::string_view url) {
    std::string_view rest;
    const std::string scheme = lower(schemeOf(url, rest));
    if (scheme != "http" && scheme != "https") return {};
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return close == std::string_view::npos ? std::string() : lower(rest.substr(1, close - 1));
    }
    return lower(rest.substr(0, rest.find(':')));
}

UrlSafety urlSafety(std::string_view url) {
    std::string_view rest;
    const std::string scheme = lower(schemeOf(url, rest));
    const std::string host = urlHost(url);
    // An empty host is refused even with https, and https is secure whatever the host.
    if (host.empty()) return UrlSafety::refused;
    if (scheme == "https") return UrlSafety::secure;
    if (scheme == "http" && isLocalHost(host)) return UrlSafety::plainLocal;
    return UrlSafety::refused;
}

std::string configProblem(const OwnServiceConfig& config, bool plainHttpAllowed) {
    auto check = [&](const std::string& url, const char* what) -> std::string {
        if (url.empty()) return std::string("Enter the address of ") + what + ".";
        switch (urlSafety(url)) {
        case UrlSafety::secure: return {};
        case UrlSafety::plainLocal:
            if (plainHttpAllowed) return {};
            return std::string("Confirm plain http for ") + what + " on your own network.";
        case UrlSafety::refused: break;
        }
        return std::string("Use an https:// address for ") + what +
               " (plain http only on this computer or your local network).";
    };
    // The checks run in this order and stop at the first problem. The LibreTranslate address is
    // checked only when that kind is chosen, and the chat model only for chat.
    if (auto p = check(config.baseUrl, "your transcription server"); !p.empty()) return p;
    if (config.model.empty()) return "Enter the transcription model's name.";
    if (config.translate == TranslateKind::chat && config.chatModel.empty())
        return "Enter the chat model that translates.";
    if (config.translate == TranslateKind::libretranslate)
        if (auto p = check(config.libreUrl, "your LibreTranslate server"); !p.empty()) return p;
    return {};
}

}  // namespace quelm
