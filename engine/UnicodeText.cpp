/*
 * Wraps the ICU calls the text measures need: grapheme boundaries, case mapping, NFC and character
 * classes. Each has a fast path for ASCII or for text that cannot form multi-scalar clusters.
 * graphemeBoundaries chooses per text between one boundary per scalar and a per-thread ICU
 * character iterator, and falls back to scalars whenever ICU is unavailable.
 */
#include "engine/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>

namespace quelm::unicode {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char b : text) {
        if (b >= 0x80) return false;
    }
    return true;
}

// True when c can only ever form a cluster on its own (CR is handled by the caller).
// Below U+0300 no code point extends, joins or prepends, which covers Latin text
// without a property lookup.
bool standsAlone(UChar32 c) {
    // Precomposed Latin such as U+00EF stays on the fast path, while U+0301, an Extend mark, sends
    // the text to ICU.
    if (c < 0x300) return true;
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_OTHER:
        case U_GCB_CONTROL:
        case U_GCB_CR:
        case U_GCB_LF:
            return true;
        default:
            return false;
    }
}

// One character iterator per thread: creating it costs far more than a caption comparison.
icu::BreakIterator* characterIterator() {
    // The iterator is built once per thread from the root locale. A failed creation leaves it null
    // for that thread, and callers then fall back to scalar boundaries.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) created.reset();
        return created;
    }();
    return iterator.get();
}

void codePointBoundaries(std::string_view text, std::vector<std::size_t>& out) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    // The list always opens with 0 and ends with the text length.
    out.push_back(0);
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // CR followed by LF stays one cluster, as in the grapheme rules; an ill-formed sequence
        // yields one boundary per decoding step.
        if (c == '\r' && i < length && s[i] == '\n') ++i;
        out.push_back(static_cast<std::size_t>(i));
    }
}

bool icuBoundaries(std::string_view text, std::vector<std::size_t>& out) {
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator->setText(&ut, status);
    utext_close(&ut);
    // Any failure in opening or attaching the text returns false before anything is pushed, so the
    // caller can fall back on an empty list.
    if (U_FAILURE(status)) return false;
    // For UTF-8 text the iterator's positions are byte offsets, from 0 up to the length.
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        out.push_back(static_cast<std::size_t>(at));
    }
    return true;
}

}  // namespace

bool isAlphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    if (c > 0x10FFFF) return false;
    // Letters, marks and numbers count, so a combining mark is alphanumeric as a scalar.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isWhitespace(char32_t c) {
    // ASCII whitespace is space and tab through carriage return (9 to 13); beyond ASCII, the
    // White_Space property decides.
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    if (c > 0x10FFFF) return false;
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

void graphemeBoundaries(std::string_view text, std::vector<std::size_t>& out) {
    out.clear();
    // ICU takes 32-bit lengths, so huge texts get scalar boundaries instead.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        codePointBoundaries(text, out);
        return;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    bool simple = true;
    for (int32_t i = 0; i < length && simple;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Ill-formed bytes don't demand ICU; a single scalar that may join its neighbours does,
        // and it ends the scan.
        simple = c < 0 || standsAlone(c);
    }
    if (!simple && icuBoundaries(text, out)) return;
    out.clear();
    codePointBoundaries(text, out);
}

std::string_view trimWhitespace(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        // An ill-formed byte ends trimming, as a non-space would.
        if (c < 0 || !isWhitespace(static_cast<char32_t>(c))) break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !isWhitespace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::vector<std::string_view> whitespaceWords(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t wordStart = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Ill-formed bytes are not space, so they stay inside a word.
        const bool space = c >= 0 && isWhitespace(static_cast<char32_t>(c));
        if (space && wordStart >= 0) {
            words.push_back(text.substr(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(at - wordStart)));
            wordStart = -1;
        } else if (!space && wordStart < 0) {
            wordStart = at;
        }
    }
    if (wordStart >= 0) words.push_back(text.substr(static_cast<std::size_t>(wordStart)));
    return words;
}

std::string lowercase(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects root case mapping; a failure returns the text unchanged.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

void compose(std::string& text) {
    // ASCII text is already NFC.
    if (isAscii(text)) return;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // Text already in NFC, or a failed check, is left as it is.
    if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return;
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    status = U_ZERO_ERROR;
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    // Only a successful normalization replaces the text.
    if (U_SUCCESS(status)) text.swap(out);
}

std::string composed(std::string_view text) {
    std::string out(text);
    compose(out);
    return out;
}

}  // namespace quelm::unicode
