/*
 * Percent-encodes and decodes URL text, builds form queries, reads the parameters a redirect URL
 * carries, and checks base URLs. The encoders walk the input byte by byte and escape through one
 * helper that writes upper-case hex. urlParameters splits the query from the fragment and feeds
 * both through the same parser into one map. parseBaseUrl gets its scheme from urlScheme, then
 * splits host, port and path; isLoopbackHost takes a host in the same bracket-free form.
 */
#include "account/UrlCoding.h"

#include <cctype>

namespace quelm {

namespace {

bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscape(std::string& out, unsigned char c) {
    // Each byte becomes three characters; for example a space (0x20) gives %20.
    static const char* hex = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
}

void parseParameters(std::string_view part, std::map<std::string, std::string>& out) {
    while (!part.empty()) {
        auto amp = part.find('&');
        auto item = part.substr(0, amp);
        part = amp == std::string_view::npos ? std::string_view{} : part.substr(amp + 1);
        // Empty items, as between the two '&' of a=1&&b=2, are skipped; a name without '=' gets an
        // empty value.
        if (item.empty()) continue;
        auto eq = item.find('=');
        auto name = percentDecode(item.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::string{} : percentDecode(item.substr(eq + 1), true);
        // A later item with the same name overwrites an earlier one, which is how fragment
        // parameters beat query ones.
        out[name] = value;
    }
}

}  // namespace

std::string percentEncode(std::string_view s, bool keepSlash) {
    std::string out;
    out.reserve(s.size() * 3 / 2);
    for (unsigned char c : s) {
        if (unreserved(c) || (keepSlash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

std::string percentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // i + 2 < size makes sure both hex digits exist; a malformed escape such as %zz, or a
        // trailing %4, is copied literally.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::string buildQuery(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty()) out.push_back('&');
        out += percentEncode(name);
        out.push_back('=');
        out += percentEncode(value);
    }
    return out;
}

std::string encodeUri(std::string_view s) {
    static const std::string_view keep = ";,/?:@&=+$#-_.!~*'()";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back('%');
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

std::map<std::string, std::string> urlParameters(std::string_view url) {
    std::map<std::string, std::string> out;
    auto hash = url.find('#');
    auto beforeFragment = url.substr(0, hash);
    auto q = beforeFragment.find('?');
    if (q != std::string_view::npos) parseParameters(beforeFragment.substr(q + 1), out);
    if (hash != std::string_view::npos) parseParameters(url.substr(hash + 1), out);
    return out;
}

std::string urlScheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        // The first character must be a letter, and later ones may also be digits, '+', '-' or
        // '.', so 1x:y and :y give no scheme.
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

std::optional<BaseUrl> parseBaseUrl(std::string_view url) {
    BaseUrl b;
    b.scheme = urlScheme(url);
    if (b.scheme.empty()) return std::nullopt;
    // Skips the scheme and its colon; what follows must start with //.
    auto rest = url.substr(b.scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    for (unsigned char c : rest) {
        // Rejecting '@' rules out user info, and '?' and '#' rule out a query or fragment anywhere
        // after the scheme.
        if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return std::nullopt;
    }
    std::size_t hostEnd;
    // A bracketed host such as [::1]:8080/p yields host ::1 and tail :8080/p; an unclosed pair, or
    // an empty one, is rejected.
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        b.host = std::string(rest.substr(1, close - 1));
        hostEnd = close + 1;
    } else {
        hostEnd = rest.find_first_of(":/");
        if (hostEnd == std::string_view::npos) hostEnd = rest.size();
        b.host = std::string(rest.substr(0, hostEnd));
    }
    if (b.host.empty()) return std::nullopt;
    for (auto& c : b.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto tail = rest.substr(hostEnd);
    if (!tail.empty() && tail.front() == ':') {
        auto slash = tail.find('/');
        auto port = tail.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        // The port must be one to five ASCII digits and stays part of rest.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (unsigned char c : port)
            if (!std::isdigit(c)) return std::nullopt;
    } else if (!tail.empty() && tail.front() != '/') {
        // Anything else right after the host, as in [::1]x, is rejected.
        return std::nullopt;
    }
    while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
    b.rest = std::string(tail);
    return b;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    // Only a four-part 127.x.y.z qualifies: 127.1 counts two parts, and 127.0.0.1. ends on an
    // empty part, so both are rejected.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        auto dot = host.find('.', i);
        auto part = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (unsigned char c : part) {
            if (!std::isdigit(c)) return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

}  // namespace quelm
