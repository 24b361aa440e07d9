#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// Where the backend project lives and the publishable key that identifies this program
// to it. Deployment values: compiled in, overridable for development.
struct BackendConfig {
    std::string projectUrl;  // without a trailing '/'
    std::string publishableKey;

    // The values this build was configured with (CMake QUELM_BACKEND_URL, QUELM_BACKEND_KEY).
    static BackendConfig compiledIn();

    // Each value from the first acceptable source: environment, then settings, then
    // `compiled`. A URL is acceptable when isAcceptableProjectUrl() says so; a key when
    // it is non-empty printable ASCII without spaces (it travels in a header).
    static BackendConfig resolve(const BackendConfig& compiled, const std::optional<std::string>& envUrl,
                                 const std::optional<std::string>& envKey,
                                 const std::optional<std::string>& settingsUrl,
                                 const std::optional<std::string>& settingsKey);

    // https://host[:port][/path], or http:// when the host is a loopback address.
    static bool isAcceptableProjectUrl(std::string_view url);
    static bool isAcceptableKey(std::string_view key);
};

}  // namespace quelm
