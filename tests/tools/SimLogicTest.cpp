/*
 * Tests the simulated service's logic with no audio decoding: timeline and option parsing, which
 * part of each entry a span of audio "hears", final-mark stripping, strict Base64 and percent
 * decoding, request-form checks, and the judge that compares heard pieces with lines already
 * shown. The local base64 helper and the two request builders make headers that the checker
 * accepts. setHeader replaces one header regardless of case, so each failure case changes exactly
 * one part of an otherwise valid request.
 */
#include "sim/HeardSpeech.h"
#include "engine/Base64.h"
#include "sim/RequestForm.h"
#include "sim/SimOptions.h"
#include "sim/SimService.h"
#include "sim/Timeline.h"
#include "sim/Words.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quelm::sim;
using quelm::base64Decode;

namespace {

// A parse failure is recorded as a test failure, but an empty timeline is still returned so that
// the rest of the test can run.
Timeline timelineOf(const std::string& json) {
    std::string error;
    auto t = Timeline::parse(json, error);
    EXPECT_TRUE(t) << error;
    return t.value_or(Timeline{});
}

// A bare array is accepted as a timeline. The second entry, 4 to 8 s long, has eight source words
// and six target words, which the cut cases below divide by the share of the entry that is heard.
const char* kTwoSentences = R"([
  {"start": 1.0, "end": 3.0, "src": "We met yesterday at noon.", "dst": "Nos vimos ayer al mediodía.", "speaker": 1},
  {"start": 4.0, "end": 8.0, "src": "Then we walked to the old harbour together.", "dst": "Luego caminamos juntos al puerto viejo.", "speaker": 2}
])";

// Standard Base64 with padding: each three bytes become four characters, a one-byte tail becomes
// two characters and "==", and a two-byte tail becomes three characters and "=".
std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Each char is cast to uint8_t before widening, so bytes above 0x7F, such as those in
        // UTF-8 text, do not sign-extend into the upper bits.
        unsigned v = unsigned(std::uint8_t(in[i])) << 16 | unsigned(std::uint8_t(in[i + 1])) << 8 | std::uint8_t(in[i + 2]);
        out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
    }
    // Here in.size() - i is the 0, 1 or 2 bytes that the loop left over.
    if (in.size() - i == 1) {
        unsigned v = unsigned(std::uint8_t(in[i])) << 16;
        out += {abc[v >> 18], abc[v >> 12 & 63], '=', '='};
    } else if (in.size() - i == 2) {
        unsigned v = unsigned(std::uint8_t(in[i])) << 16 | unsigned(std::uint8_t(in[i + 1])) << 8;
        out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], '='};
    }
    return out;
}

}  // namespace

TEST(HeardSpeech, GivesWholeCutAndMissingEntriesAsTheRealServiceWould) {
    const Timeline t = timelineOf(kTwoSentences);
    struct Case {
        double from, to;
        std::vector<std::string> srcs;
        std::vector<std::string> dsts;
    };
    // Cuts are proportional: hearing 5 to 7 s of the 4 to 8 s entry covers its second and third
    // quarters, so with eight words it keeps words 2 to 5 counted from 0, "walked to the old". In
    // the 0 to 4.2 case, 0.2 s of a 4 s entry is 0.4 of a word, so nothing of that entry is heard.
    const std::vector<Case> cases = {
        {0.0, 10.0, {"We met yesterday at noon.", "Then we walked to the old harbour together."},
         {"Nos vimos ayer al mediodía.", "Luego caminamos juntos al puerto viejo."}},
        // Cut by the end at half of the second entry: its first half, no final mark.
        {0.0, 6.0, {"We met yesterday at noon.", "Then we walked to"}, {"Nos vimos ayer al mediodía.", "Luego caminamos juntos"}},
        // Cut at the start: the last words, with the mark.
        {6.0, 10.0, {"the old harbour together."}, {"al puerto viejo."}},
        // Within the tolerance at both edges: whole.
        {1.2, 7.8, {"We met yesterday at noon.", "Then we walked to the old harbour together."},
         {"Nos vimos ayer al mediodía.", "Luego caminamos juntos al puerto viejo."}},
        // Silence between the entries.
        {3.1, 3.9, {}, {}},
        // Too little of an entry for a single word.
        {0.0, 4.2, {"We met yesterday at noon."}, {"Nos vimos ayer al mediodía."}},
        // Cut at both ends: the middle words, without the mark.
        {5.0, 7.0, {"walked to the old"}, {"juntos al puerto"}},
    };
    for (const auto& c : cases) {
        // The last argument is the edge tolerance in seconds; the 1.2 to 7.8 case misses 0.2 s at
        // each edge and still hears both entries whole.
        const HeardSpeech heard = hear(t, c.from, c.to, 0.3);
        std::vector<std::string> srcs, dsts;
        for (const auto& p : heard.pieces) {
            srcs.push_back(p.src);
            dsts.push_back(p.dst);
        }
        EXPECT_EQ(srcs, c.srcs) << c.from << "-" << c.to;
        EXPECT_EQ(dsts, c.dsts) << c.from << "-" << c.to;
        EXPECT_TRUE(heard.dropped.empty());
    }
    // The flags match the text: an uncut piece reports whole(), a piece cut at its end reports
    // cutAtEnd, and the piece keeps its entry's speaker.
    const HeardSpeech cut = hear(t, 0.0, 6.0, 0.3);
    ASSERT_EQ(cut.pieces.size(), 2u);
    EXPECT_TRUE(cut.pieces[0].whole());
    EXPECT_TRUE(cut.pieces[1].cutAtEnd);
    EXPECT_EQ(cut.pieces[1].speaker, 2);
}

TEST(HeardSpeech, CountsDroppedSpeechAndCutsUnspacedScriptsByCharacter) {
    const Timeline t = timelineOf(R"([
      {"start": 0, "end": 2, "dropped": {"es": 2}},
      {"start": 2, "end": 4, "src": "今天天气很好。", "dst": "The weather is nice today."}
    ])");
    // Hearing the whole dropped entry counts its foreign speech by language, and it yields no
    // piece.
    const HeardSpeech all = hear(t, 0, 4, 0.3);
    EXPECT_EQ(all.dropped, (std::map<std::string, int>{{"es", 2}}));
    ASSERT_EQ(all.pieces.size(), 1u);
    EXPECT_EQ(all.pieces[0].src, "今天天气很好。");
    // Half of the second entry: half its characters, no final mark.
    const HeardSpeech half = hear(t, 1.5, 3.0, 0.3);
    // Only 0.5 s of the 2 s dropped entry is heard, which is too little for it to be counted.
    EXPECT_TRUE(half.dropped.empty()) << "a quarter of foreign speech is not recognised as such";
    ASSERT_EQ(half.pieces.size(), 1u);
    EXPECT_EQ(half.pieces[0].src, "今天天气");
    EXPECT_EQ(half.pieces[0].dst, "The weather is");
}

// Only trailing marks, closing quotes and spaces are removed, so the dot inside "Mr. Smith" stays
// and a string made only of marks becomes empty.
TEST(Words, StripsOnlyTheFinalMarks) {
    EXPECT_EQ(withoutFinalMark("Hello there."), "Hello there");
    EXPECT_EQ(withoutFinalMark("He said \"go!\" "), "He said \"go");
    EXPECT_EQ(withoutFinalMark("Mr. Smith"), "Mr. Smith");
    EXPECT_EQ(withoutFinalMark("终于。"), "终于");
    EXPECT_EQ(withoutFinalMark("..."), "");
}

TEST(Timeline, RejectsMalformedTimelinesWithAReason) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "not JSON"},
        {"{\"x\":1}", "no \"entries\""},
        {"[{\"start\":1,\"end\":1,\"src\":\"a\",\"dst\":\"b\"}]", "start < end"},
        {"[{\"start\":0,\"end\":1,\"src\":\"a\"}]", "needs \"src\" and \"dst\""},
        {"[{\"start\":2,\"end\":3,\"src\":\"a\",\"dst\":\"b\"},{\"start\":0,\"end\":1,\"src\":\"a\",\"dst\":\"b\"}]",
         "spoken order"},
        {"[{\"start\":0,\"end\":1,\"dropped\":{\"es\":\"two\"}}]", "positive integers"},
        {"[{\"start\":0,\"end\":1,\"src\":\"a\",\"dst\":\"b\",\"speaker\":\"1\"}]", "integer"},
    };
    // As with the other parsers, each refusal must carry the listed reason in its error text.
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(Timeline::parse(text, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
    }
    std::string error;
    // The object form may carry options beside its entries, and the parse still keeps just the one
    // entry.
    auto t = Timeline::parse(R"({"entries":[{"start":0,"end":1,"src":"a","dst":"b"}],"options":{"drop":0.5}})", error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->entries.size(), 1u);
    // repeated(3, 10) makes three copies spaced 10 s apart, so the third starts at 0 + 2 × 10 =
    // 20; the round trip through toJson shows that the copies serialize back into a valid
    // timeline.
    auto again = Timeline::parse(t->repeated(3, 10).toJson(), error);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->entries.size(), 3u);
    EXPECT_DOUBLE_EQ(again->entries[2].start, 20.0);
}

TEST(SimOptions, ReadsEveryKnobAndRejectsUnknownOnes) {
    std::string error;
    // An outage without a status gets 503, while status 0 is kept as given. A fault may give only
    // a status, only a delay, or both.
    auto o = SimOptions::parse(
        R"({"reword":0.1,"drop":0.05,"fail":{"status":429,"rate":0.2,"error":"slow down"},
            "outages":[{"from":30,"to":60},{"from":90,"to":95,"status":0}],"judged":true,"seed":7,"tolerance":0.2,
            "faults":[{"request":3,"status":500},{"request":5,"delay":9},{"request":6,"status":0,"delay":1}]})",
        error);
    ASSERT_TRUE(o) << error;
    EXPECT_DOUBLE_EQ(o->reword, 0.1);
    EXPECT_EQ(o->failStatus, 429);
    EXPECT_EQ(o->failError, "slow down");
    ASSERT_EQ(o->outages.size(), 2u);
    EXPECT_EQ(o->outages[0].status, 503);
    EXPECT_EQ(o->outages[1].status, 0);
    EXPECT_TRUE(o->judged);
    EXPECT_EQ(o->seed, 7u);
    ASSERT_EQ(o->faults.size(), 3u);
    EXPECT_EQ(o->faults[0].request, 3);
    EXPECT_EQ(o->faults[0].status, 500);
    EXPECT_EQ(o->faults[1].status, std::nullopt);
    EXPECT_DOUBLE_EQ(o->faults[1].delay, 9.0);
    EXPECT_EQ(o->faults[2].status, 0);
    // Refused: a misspelt top-level key, drop above 1, a fail status outside the HTTP range, a top
    // level that is not an object, request 0 (requests count from 1), a fault with neither status
    // nor delay, a negative delay, a misspelt fault key, and faults given as an object rather than
    // an array.
    for (const char* bad : {R"({"rewrod":0.1})", R"({"drop":2})", R"({"fail":{"status":42}})", "[]",
                            R"({"faults":[{"request":0,"status":500}]})", R"({"faults":[{"request":2}]})",
                            R"({"faults":[{"request":2,"delay":-1}]})", R"({"faults":[{"request":2,"stauts":500}]})",
                            R"({"faults":{"request":2,"status":500}})"})
        EXPECT_FALSE(SimOptions::parse(bad, error)) << bad;
}

TEST(RequestForm, DecodesBase64Strictly) {
    EXPECT_EQ(base64Decode("W10="), "[]");
    EXPECT_EQ(base64Decode(""), "");
    EXPECT_EQ(base64Decode("YWJj"), "abc");
    // Strict decoding refuses missing padding, padding before the end, a trailing newline, the
    // URL-safe "-" and "_" characters, and a leading "=".
    for (const char* bad : {"W10", "W1=0", "W10=\n", "W1-_", "=W10"}) EXPECT_FALSE(base64Decode(bad)) << bad;
    EXPECT_EQ(percentDecode("pt%2DBR"), "pt-BR");
    // A percent escape with only one hex digit after it fails rather than being passed through.
    EXPECT_FALSE(percentDecode("a%2"));
}

namespace {

// A window request: its query has no mode, and each shown line carries an early flag.
RequestParts windowRequest() {
    return {"POST",
            "/api/listen-translate?source=pt&target=en&model=flash",
            {{"Authorization", "Bearer tok"},
             {"X-Quelm-Shown", base64(R"([{"src":"Olá.","dst":"Hello.","early":false}])")},
             {"Content-Type", "audio/aac"}},
            "body"};
}

// An utterance request has mode=utterance, may use source=auto, sends a prior list, and uses
// lower-case header names and an empty bearer token to show that these are accepted.
RequestParts utteranceRequest() {
    return {"POST",
            "/api/listen-translate?source=auto&target=en&model=flash&mode=utterance",
            {{"authorization", "Bearer "},
             {"X-Quelm-Prior", base64(R"(["Olá."])")},
             {"x-quelm-shown", base64("[]")},
             {"Content-Type", "audio/wav"}},
            "body"};
}

// Every header whose name matches, ignoring case, is removed first, so a builder's lower-case
// header is also replaced; a nullopt value leaves the header removed.
void setHeader(RequestParts& r, const std::string& name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const auto& h) {
        return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    if (value) r.headers.emplace_back(name, *value);
}

}  // namespace

TEST(RequestForm, AcceptsTheEngineRequestsAndReadsTheirHeaders) {
    std::string error;
    auto w = windowRequest();
    // Context lines of the form "S<n>: text" are parsed into speaker number and text pairs.
    setHeader(w, "X-Quelm-Context", base64("S1: Olá.\nS2: Tudo bem?"));
    auto form = checkRequest(w, error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(form->kind, RequestKind::window);
    EXPECT_EQ(form->model, "flash");
    ASSERT_EQ(form->shown.size(), 1u);
    EXPECT_EQ(form->shown[0].dst, "Hello.");
    ASSERT_EQ(form->context.size(), 2u);
    EXPECT_EQ(form->context[1], (std::pair<int, std::string>{2, "Tudo bem?"}));

    auto u = checkRequest(utteranceRequest(), error);
    ASSERT_TRUE(u) << error;
    auto trimmed = utteranceRequest();
    // Replacing "Bearer " with "Bearer" checks that a token which is empty after trimming is still
    // accepted.
    setHeader(trimmed, "Authorization", "Bearer");
    EXPECT_TRUE(checkRequest(trimmed, error)) << "a server sees \"Bearer \" without its trailing space";
    EXPECT_EQ(u->kind, RequestKind::utterance);
    EXPECT_EQ(u->source, "auto");
    EXPECT_EQ(u->prior, std::vector<std::string>{"Olá."});
}

TEST(RequestForm, RejectsEachWrongPartWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(RequestParts&)> spoil;
        const char* reason;
    };
    // Window rules shown here: the query must be exactly source, target, model in that order;
    // target may not be auto; the model is flash or pro; the shown header must be valid Base64
    // JSON whose lines each have early; a prior header is forbidden; context lines need the S<n>
    // form; the content type must be one the checker accepts; and the body must not be empty.
    const std::vector<Case> windowCases = {
        {"GET", [](RequestParts& r) { r.method = "GET"; }, "POST"},
        {"path", [](RequestParts& r) { r.target = "/api/translate?source=pt&target=en&model=flash"; }, "unknown path"},
        {"query order", [](RequestParts& r) { r.target = "/api/listen-translate?target=en&source=pt&model=flash"; },
         "in that order"},
        {"model", [](RequestParts& r) { r.target = "/api/listen-translate?source=pt&target=en&model=max"; },
         "flash or pro"},
        {"target auto", [](RequestParts& r) { r.target = "/api/listen-translate?source=pt&target=auto&model=pro"; },
         "language codes"},
        {"no auth", [](RequestParts& r) { setHeader(r, "Authorization", std::nullopt); }, "Bearer"},
        {"basic auth", [](RequestParts& r) { setHeader(r, "Authorization", "Basic x"); }, "Bearer"},
        {"no shown", [](RequestParts& r) { setHeader(r, "X-Quelm-Shown", std::nullopt); }, "X-Quelm-Shown"},
        {"shown not base64", [](RequestParts& r) { setHeader(r, "X-Quelm-Shown", "[]"); }, "X-Quelm-Shown"},
        {"shown line without early",
         [](RequestParts& r) { setHeader(r, "X-Quelm-Shown", base64(R"([{"src":"a","dst":"b"}])")); }, "early"},
        {"prior on a window", [](RequestParts& r) { setHeader(r, "X-Quelm-Prior", base64(R"(["a"])")); },
         "no X-Quelm-Prior"},
        {"context form", [](RequestParts& r) { setHeader(r, "X-Quelm-Context", base64("Speaker 1: hi")); }, "S<n>"},
        {"content type", [](RequestParts& r) { setHeader(r, "Content-Type", "audio/mpeg"); }, "Content-Type"},
        {"empty body", [](RequestParts& r) { r.body.clear(); }, "no audio"},
    };
    for (const auto& c : windowCases) {
        auto r = windowRequest();
        c.spoil(r);
        std::string error;
        EXPECT_FALSE(checkRequest(r, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // Utterance rules differ: only the flash model, mode must be utterance, no context header, a
    // prior list that is not empty, and no shown line marked early.
    const std::vector<Case> utteranceCases = {
        {"pro model", [](RequestParts& r) { r.target = "/api/listen-translate?source=pt&target=en&model=pro&mode=utterance"; },
         "flash model"},
        {"mode", [](RequestParts& r) { r.target = "/api/listen-translate?source=pt&target=en&model=flash&mode=window"; },
         "mode must be utterance"},
        {"context", [](RequestParts& r) { setHeader(r, "X-Quelm-Context", base64("S1: a")); }, "no X-Quelm-Context"},
        {"empty prior", [](RequestParts& r) { setHeader(r, "X-Quelm-Prior", base64("[]")); }, "X-Quelm-Prior"},
        {"early line", [](RequestParts& r) { setHeader(r, "X-Quelm-Shown", base64(R"([{"src":"a","dst":"b","early":true}])")); },
         "early"},
    };
    for (const auto& c : utteranceCases) {
        auto r = utteranceRequest();
        c.spoil(r);
        std::string error;
        EXPECT_FALSE(checkRequest(r, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(SimServiceJudge, JudgesPiecesAgainstTheShownLines) {
    const Timeline t = timelineOf(kTwoSentences);
    // The recording is 10 s of silence at 16 kHz, enough to construct the service, since judge
    // works only on the text it is given.
    SimService service(t, std::make_shared<SourceRecording>(std::vector<float>(16000 * 10)), SimOptions{});
    // Starting at 3.5 s skips the first entry, which ends at 3, so the first piece of both spans
    // is the second entry: whole up to 9 s, and cut after "Then we walked to" when the span ends
    // at 6 s.
    const HeardPiece whole = hear(t, 3.5, 9.0, 0.3).pieces.at(0);
    const HeardPiece head = hear(t, 3.5, 6.0, 0.3).pieces.at(0);
    using K = SimService::Judgement::Kind;
    struct Case {
        const char* what;
        HeardPiece piece;
        std::vector<ShownLine> shown;
        K kind;
        std::string src;
    };
    // A piece is a duplicate when the shown lines, alone or joined, cover it, even with different
    // case or one word heard differently. It is a continuation when a shown line matches its
    // beginning, and the judgement's src is then the rest. A shown line matching only its middle,
    // or another sentence, leaves it fresh.
    const std::vector<Case> cases = {
        {"nothing shown", whole, {}, K::fresh, ""},
        {"shown in full", whole, {{"Then we walked to the old harbour together.", "x", false}}, K::duplicate, ""},
        {"shown in two lines", whole,
         {{"Then we walked to", "x", true}, {"the old harbour together.", "y", false}}, K::duplicate, ""},
        {"first half shown", whole, {{"then we WALKED to", "x", true}}, K::continuation,
         "the old harbour together."},
        {"unfinished piece, part shown", head, {{"Then we", "x", true}}, K::continuation, "walked to"},
        {"shown with a word heard differently", whole, {{"Then we walked to the new harbour together.", "x", false}},
         K::duplicate, ""},
        {"another sentence shown", whole, {{"We met yesterday at noon.", "x", false}}, K::fresh, ""},
        {"middle shown", whole, {{"walked to the", "x", false}}, K::fresh, ""},
    };
    for (const auto& c : cases) {
        const auto j = service.judge(c.piece, c.shown);
        EXPECT_EQ(j.kind, c.kind) << c.what;
        EXPECT_EQ(j.src, c.src) << c.what;
        // For a continuation, a translation of the rest must come with it, not just the source
        // text.
        if (c.kind == K::continuation) {
            EXPECT_FALSE(j.dst.empty()) << c.what;
        }
    }
}

TEST(SimService, AnswersBadRequestsWith400AndAReason) {
    SimService service(timelineOf(kTwoSentences), std::make_shared<SourceRecording>(std::vector<float>(16000)),
                       SimOptions{});
    auto r = windowRequest();
    r.method = "PUT";
    // The second argument is the time of the answer; a wrong method is refused by the form check,
    // and the JSON error names POST.
    auto a = service.answer(r, 0);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(nlohmann::json::parse(a.body).value("error", "").find("POST"), std::string::npos);
    // The right form but a body that is not ADTS.
    auto b = service.answer(windowRequest(), 0);
    EXPECT_EQ(b.status, 400);
    EXPECT_NE(b.body.find("ADTS"), std::string::npos);
    EXPECT_EQ(service.stats().badRequests, 2);
}
