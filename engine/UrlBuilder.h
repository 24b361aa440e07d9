#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelm {

// Builds a request URL from a base URL: appends path components and sets
// query items, percent-encoding each name and value so that no value can
// change the structure of the query ("a&b=c" stays one value).
class UrlBuilder {
public:
    explicit UrlBuilder(std::string_view base);

    // Appends a path component; exactly one '/' separates it from the base path,
    // whether or not the base ends in '/'.
    UrlBuilder& appendPath(std::string_view component);
    // Adds a query item; items keep the order they were added in. Setting any
    // item replaces a query the base URL carried.
    UrlBuilder& addQuery(std::string_view name, std::string_view value);
    std::string str() const;

    // Everything except the unreserved characters (letters, digits, "-._~") as %XX.
    static std::string percentEncode(std::string_view text);

private:
    std::string prefix_;    // scheme, authority and path
    std::string query_;     // the base URL's own query, without '?'
    std::string fragment_;  // the base URL's fragment, without '#'
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace quelm
