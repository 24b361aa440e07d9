/*
 * Splits a base URL once into its prefix, its raw query and its fragment; appendPath and addQuery
 * then change the prefix and the item list, and str() joins everything back. Query items are
 * percent-encoded only in str(). When there are any, they replace the base's raw query; otherwise
 * that query and the fragment are echoed unchanged.
 */
#include "engine/UrlBuilder.h"

namespace quelm {

UrlBuilder::UrlBuilder(std::string_view base) {
    auto hash = base.find('#');
    if (hash != std::string_view::npos) {
        fragment_ = std::string(base.substr(hash + 1));
        base = base.substr(0, hash);
    }
    auto question = base.find('?');
    if (question != std::string_view::npos) {
        query_ = std::string(base.substr(question + 1));
        base = base.substr(0, question);
    }
    prefix_ = std::string(base);
}

UrlBuilder& UrlBuilder::appendPath(std::string_view component) {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    // "https://host" has an empty path: the component still starts with '/'.
    auto scheme = prefix_.find("://");
    bool onlyAuthority = scheme != std::string::npos && prefix_.find('/', scheme + 3) == std::string::npos;
    while (!onlyAuthority && !prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    prefix_ += '/';
    prefix_ += component;
    return *this;
}

UrlBuilder& UrlBuilder::addQuery(std::string_view name, std::string_view value) {
    items_.emplace_back(std::string(name), std::string(value));
    return *this;
}

std::string UrlBuilder::str() const {
    std::string url = prefix_;
    if (!items_.empty()) {
        url += '?';
        bool first = true;
        for (const auto& [name, value] : items_) {
            if (!first) url += '&';
            first = false;
            url += percentEncode(name);
            url += '=';
            url += percentEncode(value);
        }
    } else if (!query_.empty()) {
        url += '?';
        url += query_;
    }
    if (!fragment_.empty()) {
        url += '#';
        url += fragment_;
    }
    return url;
}

std::string UrlBuilder::percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Works byte by byte, so each UTF-8 byte of a non-ASCII character is encoded on its own:
        // "é" becomes "%C3%A9" and a space becomes "%20".
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace quelm
