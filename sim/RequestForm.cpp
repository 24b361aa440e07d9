/*
 * Checks that a listen-translate request has exactly the form the service accepts and reads it
 * into a RequestForm. checkRequest checks, in a fixed order, the method, path, query items,
 * Authorization and Content-Type headers, body presence, and three custom headers. It returns at
 * the first failure with a message in `error`. The query decides the kind: three items make a
 * window request, and a fourth item, mode=utterance, makes an utterance request. The kind then
 * decides which shown lines and extra headers are allowed.
 */
#include "sim/RequestForm.h"

#include "engine/Base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace quelm::sim {

namespace {

using nlohmann::json;

// Gives -1 for any character that is not a hex digit, which percentDecode treats as malformed.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Header names are compared without regard to case, and the first match wins when a name repeats.
const std::string* header(const RequestParts& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (lower(k) == lower(name)) return &v;
    return nullptr;
}

// Accepts 1 to 16 letters, digits, '-' or '_': "en-US" passes, while "" and "en us" fail.
bool isLanguageCode(const std::string& code) {
    if (code.empty() || code.size() > 16) return false;
    return std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::optional<json> base64Json(const std::string& value) {
    auto text = base64Decode(value);
    if (!text) return std::nullopt;
    // Parses without exceptions; malformed JSON comes back as a discarded value.
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

}  // namespace

// A '+' is kept as is rather than turned into a space, and an escape may produce any byte,
// including NUL.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters: "%2F" gives '/', but a trailing "%2" fails because
        // i + 2 reaches the end.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    return out;
}

std::optional<RequestForm> checkRequest(const RequestParts& r, std::string& error) {
    RequestForm form;
    if (r.method != "POST") {
        error = "listen-translate takes POST, not " + r.method;
        return std::nullopt;
    }
    // Without '?', find gives npos and the whole target is the path.
    const auto q = r.target.find('?');
    const std::string path = r.target.substr(0, q);
    if (path != "/api/listen-translate") {
        error = "unknown path " + path;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> items;
    if (q != std::string::npos) {
        std::string_view query(r.target);
        query.remove_prefix(q + 1);
        // Items are split at '&'. A trailing '&' just ends the loop, but an empty item in the
        // middle has no '=' and is rejected.
        while (!query.empty()) {
            const auto amp = query.find('&');
            const std::string_view item = query.substr(0, amp);
            const auto eq = item.find('=');
            auto name = percentDecode(item.substr(0, eq));
            auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
            // An item must contain '=', though its value may be empty, as in "model=".
            if (!name || !value || eq == std::string_view::npos) {
                error = "malformed query item " + std::string(item);
                return std::nullopt;
            }
            items.emplace_back(*name, *value);
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    std::vector<std::string> names;
    for (const auto& [k, v] : items) names.push_back(k);
    const std::vector<std::string> windowNames{"source", "target", "model"};
    const std::vector<std::string> utteranceNames{"source", "target", "model", "mode"};
    // Names must match exactly and in order, so any extra, missing, repeated or reordered item
    // fails.
    if (names == utteranceNames) {
        form.kind = RequestKind::utterance;
        if (items[3].second != "utterance") {
            error = "mode must be utterance, not " + items[3].second;
            return std::nullopt;
        }
    } else if (names != windowNames) {
        error = "the query must hold source, target, model (and mode) in that order";
        return std::nullopt;
    }
    form.source = items[0].second;
    form.target = items[1].second;
    form.model = items[2].second;
    if (!isLanguageCode(form.source) || !isLanguageCode(form.target) || form.target == "auto") {
        error = "source and target must be language codes (only the source may be auto)";
        return std::nullopt;
    }
    if (form.model != "flash" && form.model != "pro") {
        error = "model must be flash or pro, not " + form.model;
        return std::nullopt;
    }
    if (form.kind == RequestKind::utterance && form.model != "flash") {
        error = "utterance requests use the flash model";
        return std::nullopt;
    }

    const std::string* auth = header(r, "Authorization");
    // "Bearer " without a token reaches a server as "Bearer": HTTP trims trailing spaces.
    if (!auth || (*auth != "Bearer" && auth->rfind("Bearer ", 0) != 0)) {
        error = "Authorization must be a Bearer token";
        return std::nullopt;
    }
    const std::string* type = header(r, "Content-Type");
    // The match is exact, so a value with parameters such as "audio/wav; rate=16000" is rejected.
    if (!type || (*type != "audio/aac" && *type != "audio/wav")) {
        error = "Content-Type must be audio/aac or audio/wav";
        return std::nullopt;
    }
    form.contentType = *type;
    if (r.body.empty()) {
        error = "the request carries no audio";
        return std::nullopt;
    }

    const std::string* shown = header(r, "X-Quelm-Shown");
    auto shownDoc = shown ? base64Json(*shown) : std::nullopt;
    // The header is required, but an empty array "[]" is accepted.
    if (!shownDoc || !shownDoc->is_array() || shownDoc->size() > 15) {
        error = "X-Quelm-Shown must be Base64 of a JSON array of at most 15 lines";
        return std::nullopt;
    }
    for (const auto& item : *shownDoc) {
        // Keys other than src, dst and early are ignored.
        if (!item.is_object() || !item.contains("src") || !item["src"].is_string() || !item.contains("dst") ||
            !item["dst"].is_string() || !item.contains("early") || !item["early"].is_boolean()) {
            error = "each X-Quelm-Shown line needs string src and dst and boolean early";
            return std::nullopt;
        }
        ShownLine line{item["src"].get<std::string>(), item["dst"].get<std::string>(), item["early"].get<bool>()};
        if (form.kind == RequestKind::utterance && line.early) {
            error = "utterance requests mark no shown line as early";
            return std::nullopt;
        }
        form.shown.push_back(std::move(line));
    }

    const std::string* context = header(r, "X-Quelm-Context");
    const std::string* prior = header(r, "X-Quelm-Prior");
    // Context lines belong only to window requests and prior texts only to utterance requests, so
    // each kind rejects the other kind's header.
    if (form.kind == RequestKind::utterance && context) {
        error = "utterance requests carry no X-Quelm-Context";
        return std::nullopt;
    }
    if (form.kind == RequestKind::window && prior) {
        error = "window requests carry no X-Quelm-Prior";
        return std::nullopt;
    }
    if (context) {
        auto text = base64Decode(*context);
        if (!text || text->empty()) {
            error = "X-Quelm-Context must be Base64 of speaker lines";
            return std::nullopt;
        }
        std::size_t start = 0;
        // The `<=` lets a trailing newline produce a final empty line, which then fails the S<n>
        // check, so "S1: hi\n" is rejected.
        while (start <= text->size()) {
            const auto nl = text->find('\n', start);
            const std::string line = text->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            const auto colon = line.find(": ");
            std::size_t digits = 0;
            // Counts the digits after 'S', and the ": " must follow them at once: "S12: hello"
            // gives speaker 12 and text "hello", while "S: x" fails. Allowing at most 9 digits
            // keeps stoi within int range.
            if (line.size() > 1 && line[0] == 'S')
                while (1 + digits < line.size() && std::isdigit(static_cast<unsigned char>(line[1 + digits]))) ++digits;
            if (digits == 0 || colon != 1 + digits || digits > 9) {
                error = "X-Quelm-Context lines must read S<n>: text";
                return std::nullopt;
            }
            form.context.emplace_back(std::stoi(line.substr(1, digits)), line.substr(colon + 2));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        // The count is checked only after every line has parsed, so a malformed line is reported
        // before too many lines.
        if (form.context.size() > 3) {
            error = "X-Quelm-Context holds at most three lines";
            return std::nullopt;
        }
    }
    if (prior) {
        auto doc = base64Json(*prior);
        // Requires one to five elements, all strings.
        if (!doc || !doc->is_array() || doc->empty() || doc->size() > 5 ||
            !std::all_of(doc->begin(), doc->end(), [](const json& v) { return v.is_string(); })) {
            error = "X-Quelm-Prior must be Base64 of a JSON array of one to five strings";
            return std::nullopt;
        }
        for (const auto& v : *doc) form.prior.push_back(v.get<std::string>());
    }
    return form;
}

}  // namespace quelm::sim
