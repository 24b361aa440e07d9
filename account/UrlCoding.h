#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelm {

// Percent-encodes everything but RFC 3986's unreserved characters (and '/' when keepSlash).
std::string percentEncode(std::string_view s, bool keepSlash = false);
// Decodes %XX escapes; '+' becomes a space when plusIsSpace (form encoding, as servers send).
std::string percentDecode(std::string_view s, bool plusIsSpace);
// "a=1&b=2" with each name and value percent-encoded, in the given order.
std::string buildQuery(const std::vector<std::pair<std::string, std::string>>& items);
// Encodes what JavaScript's encodeURI encodes, but leaves valid %XX escapes alone.
std::string encodeUri(std::string_view s);

// The parameters a redirect carries, from its query and its fragment (the fragment's win).
std::map<std::string, std::string> urlParameters(std::string_view url);
// The scheme of an absolute URL, lower-cased; empty when there is none.
std::string urlScheme(std::string_view url);

// The parts of an absolute http(s) URL we check before trusting it as a base URL.
struct BaseUrl {
    std::string scheme;  // lower-case
    std::string host;    // lower-case, without brackets
    std::string rest;    // ":port/path" as given, without a trailing '/'
};
// Nothing when `url` is not scheme://host[:port][/path] (no user info, query or fragment).
std::optional<BaseUrl> parseBaseUrl(std::string_view url);
// localhost, 127.0.0.0/8 or ::1.
bool isLoopbackHost(std::string_view host);

}  // namespace quelm
