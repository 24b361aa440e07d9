/*
 * Reads a listen-translate answer body into a ParsedAnswer key by key. A bracket-depth scan first
 * turns away deeply nested bodies, then nlohmann::json parses without throwing on syntax errors.
 * "judged", "error", "pairs" (with optional speaker and, when asked for, verdicts) and "dropped"
 * are each taken only when present with the expected type. An exception while reading discards
 * everything read so far.
 */
#include "engine/AnswerParser.h"

#include "engine/TextMeasures.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>

namespace quelm {

namespace {

using Json = nlohmann::json;

// Real answers nest four levels deep; anything far deeper is malformed, and
// building it would cost memory in proportion to the body.
constexpr std::size_t maxJsonDepth = 64;

// Counts brackets outside strings and skips escaped quotes, so `{"a":"[[["}` stays at depth 1. A
// stray closer never takes the depth below zero.
bool nestsTooDeep(std::string_view body) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<long long> integerValue(const Json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Unsigned values above LLONG_MAX are clamped, so 2^64-1 reads as LLONG_MAX rather than a
        // negative number.
        return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<int> speakerValue(const Json& pair) {
    auto it = pair.find("speaker");
    if (it == pair.end()) return std::nullopt;
    auto n = integerValue(*it);
    // A speaker of 3000000000 fits a long long but not an int, so it reads as absent, like a
    // non-integer speaker.
    if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

const std::string* nonEmptyString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    const auto& s = it->get_ref<const std::string&>();
    // The pointer is into the parsed document and is valid only while that document lives; callers
    // copy the text before it goes.
    return s.empty() ? nullptr : &s;
}

std::optional<Verdict> verdictOf(const Json& pair) {
    auto it = pair.find("verdict");
    if (it == pair.end() || !it->is_object()) return std::nullopt;
    auto v = it->find("v");
    if (v == it->end() || !v->is_string()) return std::nullopt;
    const auto& kind = v->get_ref<const std::string&>();
    if (kind == "fresh") return Verdict::fresh();
    if (kind == "duplicate") return Verdict::duplicate();
    if (kind == "continuation") {
        const std::string* src = nonEmptyString(*it, "src");
        const std::string* dst = nonEmptyString(*it, "dst");
        // A continuation lacking a non-empty src or dst gives no verdict, as does any unrecognised
        // kind.
        if (src && dst) return Verdict::continuation(*src, *dst, true);
    }
    return std::nullopt;
}


}  // namespace

std::optional<std::string> ParsedAnswer::mostDropped() const {
    const std::pair<std::string, long long>* best = nullptr;
    for (const auto& entry : dropped)
        if (!best || entry.second > best->second) best = &entry;
    if (!best) return std::nullopt;
    return best->first;
}

// parseAnswer stores verdicts under this key, so any lookup must build its key the same way.
std::string verdictKey(const std::string& src, const std::string& dst) { return flat(src) + "|" + flat(dst); }

ParsedAnswer parseAnswer(std::string_view body, VerdictReading verdicts) {
    ParsedAnswer answer;
    // Empty or over-deep bodies return the default answer, with isObject false, without parsing.
    if (body.empty() || nestsTooDeep(body)) return answer;
    try {
        // With exceptions off, a syntax error yields a discarded value, which is not an object, so
        // the default answer comes back.
        Json doc = Json::parse(body, nullptr, false);
        if (!doc.is_object()) return answer;
        answer.isObject = true;

        if (auto it = doc.find("judged"); it != doc.end() && it->is_boolean()) answer.judged = it->get<bool>();
        if (auto it = doc.find("error"); it != doc.end() && it->is_string()) answer.error = it->get<std::string>();

        if (auto pairs = doc.find("pairs"); pairs != doc.end() && pairs->is_array()) {
            for (const auto& element : *pairs) {
                if (!element.is_object()) continue;
                const std::string* src = nonEmptyString(element, "src");
                const std::string* dst = nonEmptyString(element, "dst");
                // A pair lacking a non-empty src or dst is skipped together with its verdict.
                if (!src || !dst) continue;
                answer.pairs.push_back(Pair{*src, *dst, speakerValue(element)});
                // "judged" is read before "pairs", so its position in the body does not matter.
                if (verdicts == VerdictReading::read && answer.judged) {
                    // Keyed by the pair's own texts; a later pair with the same key wins.
                    if (auto verdict = verdictOf(element))
                        answer.verdicts.insert_or_assign(verdictKey(*src, *dst), std::move(*verdict));
                }
            }
        }

        if (auto dropped = doc.find("dropped"); dropped != doc.end() && dropped->is_object()) {
            // The default json object keeps its keys sorted, which gives `dropped` its key order.
            for (const auto& [code, count] : dropped->items()) {
                auto n = integerValue(count);
                if (!n) {
                    // Not a map of counts at all: read it as absent.
                    answer.dropped.clear();
                    break;
                }
                answer.dropped.emplace_back(code, *n);
            }
        }
    } catch (const std::exception&) {
        // Returning a fresh ParsedAnswer means a caller never sees half a body.
        return ParsedAnswer{};
    }
    return answer;
}

}  // namespace quelm
