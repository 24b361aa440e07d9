/*
 * Picks the backend project URL and publishable key: the compiled-in pair, with each field
 * optionally replaced by an environment or settings value that passes its check.
 */
#include "account/BackendConfig.h"

#include "account/BackendDefaults.h"
#include "account/UrlCoding.h"

namespace quelm {

namespace {

// Strips every trailing slash, so a URL ending in "//" loses both and an all-slash string becomes
// empty.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

BackendConfig BackendConfig::compiledIn() {
    return BackendConfig{withoutTrailingSlash(backend_defaults::projectUrl), backend_defaults::publishableKey};
}

BackendConfig BackendConfig::resolve(const BackendConfig& compiled, const std::optional<std::string>& envUrl,
                                     const std::optional<std::string>& envKey,
                                     const std::optional<std::string>& settingsUrl,
                                     const std::optional<std::string>& settingsKey) {
    BackendConfig out = compiled;
    // An unacceptable environment value falls through to settings rather than failing, and the URL
    // and key are chosen independently of each other.
    if (envUrl && isAcceptableProjectUrl(*envUrl)) {
        out.projectUrl = withoutTrailingSlash(*envUrl);
    } else if (settingsUrl && isAcceptableProjectUrl(*settingsUrl)) {
        out.projectUrl = withoutTrailingSlash(*settingsUrl);
    }
    if (envKey && isAcceptableKey(*envKey)) {
        out.publishableKey = *envKey;
    } else if (settingsKey && isAcceptableKey(*settingsKey)) {
        out.publishableKey = *settingsKey;
    }
    return out;
}

bool BackendConfig::isAcceptableProjectUrl(std::string_view url) {
    auto base = parseBaseUrl(url);
    if (!base) return false;
    if (base->scheme == "https") return true;
    return base->scheme == "http" && isLoopbackHost(base->host);
}

bool BackendConfig::isAcceptableKey(std::string_view key) {
    if (key.empty()) return false;
    // Rejects space, control bytes, DEL and every non-ASCII byte.
    for (unsigned char c : key)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

}  // namespace quelm
