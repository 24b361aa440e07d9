#include "engine/ManualScheduler.h"
#include "engine/UtteranceSegmenter.h"
#include "tests/engine/TestSignals.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

constexpr double loud = 1000;  // a speech-like frame level

// A 100 ms frame whose RMS is exactly x: +-x with random signs, so that sent audio
// can be located. Digital silence could not be, so 0 stands for a level of 1, far
// below the silence floor.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    void frame(double x) {
        Samples f(1600);
        const double a = std::max(x, 1.0);
        for (auto& v : f) v = static_cast<std::int16_t>(signs() ? a : -a);
        feed(f, 160);
    }
    void frames(int n, double x) {
        for (int k = 0; k < n; ++k) frame(x);
    }
    // Ten seconds of silence: from here on the reference blocks slide with each frame,
    // so speech is recognised a frame after it begins and opens with its lead-in.
    void pastTenSeconds() { frames(100, 0); }
    void feed(const Samples& x, std::size_t chunk = 320) {
        ASSERT_LE(chunk, 1600u);
        for (std::size_t at = 0; at < x.size(); at += chunk) {
            Samples part(x.begin() + at, x.begin() + std::min(x.size(), at + chunk));
            const std::size_t before = fed.size();
            fed += part;
            take(bytes(part), before);
        }
    }
    Samples fed;

protected:
    // One chunk of 16 kHz audio; `before` samples came ahead of it.
    virtual void take(const std::string& chunk, std::size_t before) = 0;

private:
    std::mt19937 rng_{5};
    bool signs() { return rng_() & 1; }
};

// Drives the segmenter and writes down, per 100 ms frame, what it did: "19 open 15",
// "19 …", "44 clear", "44 hold 15-32", "57 send 15-45", "62 release", "95 cut 80".
// A send names the frames of a cut the engine would send: one whose audio, clipped to
// the 22 s the engine keeps, is longer than half a second.
class Segmenter : public FrameSource {
public:
    UtteranceSegmenter seg;
    std::vector<std::string> log;
    // The 0.5 s timer as often as it could matter: after every frame.
    bool releaseEveryFrame = true;

    // Whether the engine sends a cut taken when `received` samples had been counted,
    // its buffer holding the newest 22 s of everything fed so far.
    bool sendable(UtteranceSegmenter::Cut cut, std::size_t received) const {
        const auto size = static_cast<std::int64_t>(std::min<std::size_t>(fed.size(), 22 * 16000));
        const auto a = static_cast<std::int64_t>(received);
        const std::int64_t end = std::min<std::int64_t>(a, std::int64_t(cut.end) * 1600);
        const std::int64_t start = std::max<std::int64_t>(std::int64_t(cut.start) * 1600, a - size);
        return end - start >= 8001;
    }

protected:
    void take(const std::string& chunk, std::size_t before) override {
        using Kind = UtteranceSegmenter::Event::Kind;
        const auto framesBefore = seg.frameCount();
        const auto startBefore = seg.openSince();
        const auto heldBefore = seg.held();
        std::vector<UtteranceSegmenter::Event> events;
        seg.feed(chunk, events);
        ASSERT_LE(seg.frameCount() - framesBefore, 1u);
        if (seg.frameCount() == framesBefore) {
            ASSERT_TRUE(events.empty());
            return;
        }
        const std::string f = std::to_string(seg.frameCount() - 1) + " ";
        for (const auto& e : events) {
            if (e.kind == Kind::speechStarted) log.push_back(f + "…");
            if (e.kind == Kind::speechEnded) log.push_back(f + "clear");
        }
        const auto start = seg.openSince();
        if (!startBefore && start) log.push_back(f + "open " + std::to_string(*start));
        // The engine cuts while the chunk is in its buffer but not yet counted.
        for (const auto& e : events)
            if (e.kind == Kind::cut && sendable(e.cut, before)) log.push_back(f + "send " + range(e.cut));
        if (startBefore && start && *start != *startBefore) log.push_back(f + "cut " + std::to_string(*start));
        const auto held = seg.held();
        if (held && held != heldBefore) log.push_back(f + "hold " + range(*held));
        if (releaseEveryFrame && held) {
            if (auto released = seg.releaseHeld()) {
                log.push_back(f + "release");
                if (sendable(*released, fed.size())) log.push_back(f + "send " + range(*released));
            }
        }
    }

private:
    static std::string range(UtteranceSegmenter::Cut c) { return std::to_string(c.start) + "-" + std::to_string(c.end); }
};

// The engine in utterance mode at 16 kHz (feed passes samples through unchanged), fed
// the same frames; its requests are located in what was fed.
class EngineRun : public FrameSource {
public:
    EngineRun() {
        w->onInterim = [this](const std::string& src, const std::string& dst) {
            interims.push_back(dst.empty() ? (src.empty() ? "clear" : src) : src + "|" + dst);
        };
        w->setProfile(utteranceProfile);
        w->start(16000, "pt", "en");
    }

    // The frames [first, end) that a request's audio covers. The engine copies an
    // utterance while feed() holds the chunk uncounted, so its audio starts up to one
    // chunk late; with chunks under a frame the frame numbers read the same.
    std::string rangeOf(const HttpRequest& r) const {
        const Samples audio = fromBytes(r.body.substr(44));  // WAV: no encoder given
        if (audio.size() < 64) return "short";
        const auto needle = audio.begin() + 64;
        auto at = std::search(fed.begin(), fed.end(), audio.begin(), needle);
        if (at == fed.end()) return "unknown";
        if (std::search(at + 1, fed.end(), audio.begin(), needle) != fed.end()) return "ambiguous";
        const auto p = static_cast<std::size_t>(at - fed.begin());
        if (!std::equal(audio.begin(), audio.end(), at)) return "garbled";
        return std::to_string(p / 1600) + "-" + std::to_string((p + audio.size()) / 1600);
    }
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < http.count(); ++k) out.push_back(rangeOf(http.request(k)));
        return out;
    }

    ManualScheduler s;
    FakeHttpClient http{s};
    std::shared_ptr<WindowTranslator> w =
        std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
    std::vector<std::string> interims;
    bool runEachChunk = true;

protected:
    void take(const std::string& chunk, std::size_t) override {
        w->feed(chunk);
        if (runEachChunk) s.runUntilIdle();
    }
};

using Log = std::vector<std::string>;

}  // namespace

TEST(UtteranceSegmentation, NoFrameIsJudgedUntilTwentyFramesExistAndThenTheUtteranceTakesThemIn) {
    Segmenter g;
    g.frames(19, loud);
    EXPECT_TRUE(g.log.empty());
    g.frame(loud);
    // The speech was going on from the start: none of it is left out.
    EXPECT_EQ(g.log, (Log{"19 …", "19 open 0"}));
}

TEST(UtteranceSegmentation, SpeechNeedsAFrameAboveAQuarterOfTheLoudestRecentBlockAndAboveTheFloor) {
    struct Case {
        const char* name;
        double background;  // frames 0-139
        double frame;       // frame 140
        bool opens;
    };
    const std::vector<Case> cases = {
        {"silent past", 40.0, 1000.0, false},
        {"just above a quarter", 400.0, 101.0, true},
        {"exactly a quarter", 400.0, 100.0, false},
        {"above a quarter but at the floor", 100.0, 40.0, false},
        {"above a quarter and the floor", 100.0, 41.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Segmenter g;
        // A steady background is speech itself when loud; only frame 140 is asked, where
        // the reference blocks slide and nothing earlier is judged again.
        g.frames(140, c.background);
        g.frame(c.frame);
        EXPECT_EQ(g.seg.heardSpeech(), c.opens);
    }
}

TEST(UtteranceSegmentation, AnUtteranceOpensWithLeadInAndClosesFifteenFramesAfterItsLastSpeech) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(10, 0);      // 100-109
    g.frames(20, loud);   // 110-129; the block [91, 111) makes 111 the first speech frame
    g.frames(10, 0);      // 130-139
    g.frames(20, loud);   // 140-159, last speech frame 159
    g.frames(14, 0);      // 160-173
    EXPECT_EQ(g.log, (Log{"111 …", "111 open 107"}));
    g.frame(0);  // 174 = 159 + 15
    EXPECT_EQ(g.log, (Log{"111 …", "111 open 107", "174 clear", "174 send 107-162"}));
    EXPECT_FALSE(g.seg.openSince());
}

TEST(UtteranceSegmentation, SpeechAfterSilenceInTheFirstTenSecondsIsTakenInFromItsStart) {
    Segmenter g;
    g.frames(20, 0);
    g.frames(20, loud);   // 20-39; judged only once the block [20, 40) is complete, at 39
    g.frames(10, 0);      // 40-49
    g.frames(20, loud);   // 50-69, last speech frame 69
    g.frames(15, 0);      // 70-84
    // Frame 20 was judged against the silent block [0, 20); 21-38 against nothing newer:
    // they are judged again at 39, and the lead-in goes before the first of them.
    EXPECT_EQ(g.log, (Log{"39 …", "39 open 17", "84 clear", "84 send 17-72"}));
}

TEST(UtteranceSegmentation, AShortPhraseEarlyInARunIsFoundOnceItsBlockIsComplete) {
    struct Case {
        const char* name;
        int loudFrames;  // from frame 20, in a run that is otherwise silent
        Log log;
    };
    const std::vector<Case> cases = {
        {"still within the pause", 11,  // 20-30: last speech 30, closes at 45
         {"39 …", "39 open 17", "45 clear", "45 hold 17-33", "63 release", "63 send 17-33"}},
        {"over for a pause already", 4,  // 20-23: last speech 23, 39 - 23 = 16 frames
         {"39 …", "39 clear", "39 hold 17-26", "56 release", "56 send 17-26"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Segmenter g;
        g.frames(20, 0);
        g.frames(c.loudFrames, loud);
        g.frames(70 - c.loudFrames, 0);  // to frame 89
        EXPECT_EQ(g.log, c.log);
    }
}

TEST(UtteranceSegmentation, AfterTenSecondsAFrameJudgedAgainstASilentPastStaysJudged) {
    // A click: loud for one frame after silence. It is not speech when it comes, and the
    // quiet frame after it is not either; nothing looks back once the blocks slide.
    Segmenter g;
    g.pastTenSeconds();
    g.frame(loud);
    g.frames(40, 0);
    EXPECT_TRUE(g.log.empty());
}

TEST(UtteranceSegmentation, ThirtyFramesAreSentAndTwentyNineAreHeld) {
    // Opens at frame 101 with start 97; the last speech frame f gives the range [97, f + 3).
    for (int lastSpeech : {123, 124}) {
        SCOPED_TRACE(lastSpeech);
        Segmenter g;
        g.pastTenSeconds();
        g.frames(lastSpeech - 99, loud);
        g.frames(15, 0);
        const std::string close = std::to_string(lastSpeech + 15);
        if (lastSpeech == 124) {
            EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", close + " clear", close + " send 97-127"}));
            EXPECT_FALSE(g.seg.held());
        } else {
            EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", close + " clear", close + " hold 97-126"}));
        }
    }
}

TEST(UtteranceSegmentation, AHeldUtteranceIsReleasedAloneThirtyFramesAfterItsEnd) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(10, loud);  // 100-109: opens at 101 (start 97), last speech 109
    g.frames(15, 0);     // closes at 124: [97, 112) held
    g.frames(17, 0);     // 125-141: 141 - 112 = 29 frames
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", "124 clear", "124 hold 97-112"}));
    g.frame(0);  // 142: 30 frames after the end
    EXPECT_EQ(g.log,
              (Log{"101 …", "101 open 97", "124 clear", "124 hold 97-112", "142 release", "142 send 97-112"}));
    EXPECT_FALSE(g.seg.held());
}

TEST(UtteranceSegmentation, AHeldUtteranceIsMergedIntoOneThatOpensWithinThirtyFrames) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(10, loud);  // 100-109
    g.frames(15, 0);     // 110-124: held [97, 112) at 124
    g.frames(16, 0);     // 125-140
    g.frame(loud);       // 141 = 112 + 29 opens a new utterance at 137
    g.frames(29, loud);  // 142-170
    g.frames(15, 0);     // closes at 185 with end 173
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", "124 clear", "124 hold 97-112", "141 …", "141 open 137",
                          "185 clear", "185 send 97-173"}));
    EXPECT_FALSE(g.seg.held());
}

TEST(UtteranceSegmentation, TwoShortUtterancesMergeIntoAHeldOneWhenStillShort) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(5, loud);   // 100-104: [97, 107) closes at 119
    g.frames(15, 0);     // 105-119
    g.frames(3, loud);   // 120-122 open at 116, last speech 122
    g.frames(15, 0);     // closes at 137 with [97, 125): 28 frames, still short
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", "119 clear", "119 hold 97-107", "120 …", "120 open 116",
                          "137 clear", "137 hold 97-125"}));
}

TEST(UtteranceSegmentation, ContinuousSpeechIsCutAtTheQuietestOfTheLastThirtyOneFrames) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(56, loud);  // 100-155, opens at 101 (start 97)
    g.frames(10, 800);   // 156-165
    g.frame(600);        // 166: the quietest
    g.frames(3, 700);    // 167-169
    g.frame(600);        // 170: as quiet, later
    g.frames(6, loud);   // 171-176
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97"}));
    g.frame(loud);  // 177 = 97 + 80
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", "177 send 97-166", "177 cut 166"}));
    // Steady speech: the next cut is the first of the searched frames.
    g.frames(69, loud);  // 178-246 (246 = 166 + 80 searches 216-246)
    EXPECT_EQ(g.log,
              (Log{"101 …", "101 open 97", "177 send 97-166", "177 cut 166", "246 send 166-216", "246 cut 216"}));
}

TEST(UtteranceSegmentation, AForcedCutTakesAHeldUtteranceAlong) {
    Segmenter g;
    g.pastTenSeconds();
    g.frames(10, loud);  // 100-109
    g.frames(15, 0);     // 110-124: held [97, 112) at 124
    g.frames(10, 0);     // 125-134
    g.frames(77, loud);  // 135 opens at 131; cut at 211 = 131 + 80
    EXPECT_EQ(g.log, (Log{"101 …", "101 open 97", "124 clear", "124 hold 97-112", "135 …", "135 open 131",
                          "211 send 97-181", "211 cut 181"}));
    EXPECT_FALSE(g.seg.held());
}

TEST(UtteranceSegmentation, InterimsReachNobodyOnceTheRunHasEnded) {
    EngineRun g;
    g.frames(19, loud);
    g.runEachChunk = false;
    g.frame(loud);  // opens, posts "…"
    g.w->stop();
    g.s.runUntilIdle();
    EXPECT_EQ(std::count(g.interims.begin(), g.interims.end(), "…"), 0) << "the stop may clear the preview itself";
}

TEST(UtteranceSegmentation, ToneAndNoiseBurstsAreCutAtTheSameFramesWhateverTheChunkSize) {
    // Frames 0-19 hiss, 20-49 burst, 50-69 hiss, 70-79 burst, 80-119 hiss. In the
    // first ten seconds the reference blocks start at frame 0, so the first
    // burst counts as speech only once the block [20, 40) is complete, and is then
    // taken in from its start.
    const Log expected = {"39 …",        "39 open 17",     "64 clear", "64 send 17-52", "70 …", "70 open 66",
                          "94 clear",    "94 hold 66-82",  "112 release", "112 send 66-82"};
    for (bool tonal : {true, false}) {
        for (std::size_t chunk : {160u, 333u, 960u}) {
            SCOPED_TRACE(std::string(tonal ? "tone" : "noise") + " in chunks of " + std::to_string(chunk));
            // A faint hiss under the tone, as any capture has, lets the sent audio be located.
            auto burst = [&](double sec) { return tonal ? mixed(tone(sec, loud), noise(sec, 20, 8)) : noise(sec, loud, 7); };
            Samples x = noise(2.0, 20, 1);
            x += burst(3.0);
            x += noise(2.0, 20, 2);
            x += burst(1.0);
            x += noise(4.0, 20, 3);
            Segmenter g;
            g.feed(x, chunk);
            EXPECT_EQ(g.log, expected);
        }
    }
}

namespace {

// Runs of frames above the silence floor, split where at least 15 frames are quiet.
struct Phrase {
    int first = 0;
    int last = 0;
};
std::vector<Phrase> phrasesIn(const std::vector<double>& rms) {
    std::vector<Phrase> out;
    for (int i = 0; i < static_cast<int>(rms.size()); ++i) {
        if (rms[i] <= 40.0) continue;
        if (out.empty() || i - out.back().last >= 15) out.push_back({i, i});
        out.back().last = i;
    }
    return out;
}

int frameOf(const std::string& entry) { return std::stoi(entry.substr(0, entry.find(' '))); }
std::string whatOf(const std::string& entry) {
    auto rest = entry.substr(entry.find(' ') + 1);
    return rest.substr(0, rest.find(' '));
}
int argOf(const std::string& entry) {
    auto rest = entry.substr(entry.find(' ') + 1);
    return std::stoi(rest.substr(rest.find(' ') + 1));
}

}  // namespace

TEST(UtteranceSegmentation, RealSpeechIsCutAtItsPauses) {
    auto greeting = spoken("Good morning everyone, and welcome to the weekly meeting of the planning group.");
    auto topic = spoken("Today we will talk about the budget.");
    auto report = spoken(
        "The committee reviewed every proposal in detail, compared the costs with last year, discussed the risks "
        "of each option at length, and finally agreed to postpone the decision until the next meeting in March.");
    if (!greeting || !topic || !report) GTEST_SKIP() << "espeak-ng is not installed: no speech to segment";

    // The greeting (about 4 s) and the short topic line (about 2 s) are 2.5 s
    // apart; the long report (about 11 s) follows after `pauseAfterTopic`. The
    // speech begins after ten seconds, where the reference blocks slide.
    struct Case {
        double pauseAfterTopic;
        bool topicMerged;
    };
    for (const Case c : {Case{4.0, false}, Case{2.5, true}}) {
        SCOPED_TRACE(c.pauseAfterTopic);
        Samples x = silence(10.5);
        x += scaledTo(*greeting, 3000);
        x += silence(2.5);
        x += scaledTo(*topic, 3000);
        x += silence(c.pauseAfterTopic);
        x += scaledTo(*report, 3000);
        x += silence(3.0);
        // A faint hiss throughout, as any capture has; it also lets sent audio be located.
        x = mixed(x, noise(double(x.size()) / rate, 10, 1));
        Segmenter g;
        g.feed(x, 441);
        const auto& rms = g.seg.frameLevels();
        const auto phrases = phrasesIn(rms);
        ASSERT_EQ(phrases.size(), 3u) << "the test audio itself";

        std::vector<std::string> kinds;
        for (const auto& e : g.log) kinds.push_back(whatOf(e));
        const std::vector<std::string> expectedKinds =
            c.topicMerged
                ? std::vector<std::string>{"…", "open", "clear", "send", "…", "open", "clear", "hold", "…", "open",
                                           "send", "cut", "clear", "send"}
                : std::vector<std::string>{"…", "open", "clear", "send", "…", "open", "clear", "hold", "release",
                                           "send", "…", "open", "send", "cut", "clear", "send"};
        ASSERT_EQ(kinds, expectedKinds) << ::testing::PrintToString(g.log);

        // Every utterance opens within its lead-in of the first sound.
        std::vector<int> opens;
        for (const auto& e : g.log)
            if (whatOf(e) == "open") opens.push_back(argOf(e));
        const int greetingFirst = phrases[0].first;
        EXPECT_GE(opens[0], greetingFirst - 4);
        EXPECT_LE(opens[0], greetingFirst);

        // Word gaps inside a phrase never close it; the close comes 1.5 s after
        // its last speech frame, which is at most a few fading frames before the
        // last audible one.
        for (const auto& e : g.log) {
            if (whatOf(e) != "clear") continue;
            const int at = frameOf(e);
            const auto it = std::find_if(phrases.rbegin(), phrases.rend(), [&](const Phrase& p) { return p.last < at; });
            ASSERT_NE(it, phrases.rend());
            EXPECT_GE(at - it->last, 12) << e;
            EXPECT_LE(at - it->last, 15) << e;
        }

        // The report is cut eight seconds after it opened, at the quietest
        // frame of the last three seconds: a gap between words.
        const auto cut = std::find_if(g.log.begin(), g.log.end(), [](const std::string& e) { return whatOf(e) == "cut"; });
        const int cutAt = frameOf(*cut);
        const int cutFrame = argOf(*cut);
        EXPECT_EQ(cutAt, opens.back() + 80);
        EXPECT_EQ(cutFrame, std::min_element(rms.begin() + cutAt - 30, rms.begin() + cutAt + 1) - rms.begin());
        EXPECT_LT(rms[cutFrame], 0.1 * 3000);

        if (!c.topicMerged) {
            const auto hold = std::find_if(g.log.begin(), g.log.end(), [](const std::string& e) { return whatOf(e) == "hold"; });
            const auto release = std::find_if(g.log.begin(), g.log.end(), [](const std::string& e) { return whatOf(e) == "release"; });
            EXPECT_EQ(frameOf(*release), std::stoi(hold->substr(hold->rfind('-') + 1)) + 30);
        }

        // What is sent covers every audible frame once: the greeting, the topic
        // (alone, or leading the report's first piece), and the report in two
        // pieces that meet at the cut.
        std::vector<std::pair<int, int>> sent;
        for (const auto& e : g.log) {
            if (whatOf(e) != "send") continue;
            const auto range = e.substr(e.rfind(' ') + 1);
            ASSERT_NE(range.find('-'), std::string::npos) << e;
            sent.emplace_back(std::stoi(range), std::stoi(range.substr(range.find('-') + 1)));
        }
        ASSERT_EQ(sent.size(), c.topicMerged ? 3u : 4u);
        auto covers = [&](std::pair<int, int> r, const Phrase& p) { return r.first <= p.first && p.last < r.second; };
        EXPECT_TRUE(covers(sent[0], phrases[0]));
        if (c.topicMerged) {
            EXPECT_TRUE(covers({sent[1].first, sent[2].second}, phrases[1]));
            EXPECT_EQ(sent[1].second, sent[2].first);
            EXPECT_TRUE(covers({sent[1].first, sent[2].second}, phrases[2]));
        } else {
            EXPECT_TRUE(covers(sent[1], phrases[1]));
            EXPECT_EQ(sent[2].second, sent[3].first);
            EXPECT_TRUE(covers({sent[2].first, sent[3].second}, phrases[2]));
        }
    }
}

TEST(UtteranceSegmentation, ACutCopiesItsRangeClippedToTheBufferAndDropsHalfASecondOrLess) {
    struct Case {
        const char* name;
        std::int64_t bufferStart, received;
        int startFrame, endFrame;
        std::optional<std::pair<std::int64_t, std::int64_t>> samples;  // positions copied
    };
    const std::vector<Case> cases = {
        {"inside the buffer", 0, 40000, 10, 20, std::make_pair(16000, 32000)},
        {"begins before the buffer", 50000, 100000, 20, 60, std::make_pair(50000, 96000)},
        {"ends after the newest sample", 0, 40000, 10, 30, std::make_pair(16000, 40000)},
        {"exactly half a second", 0, 24000, 10, 20, std::nullopt},
        {"one sample more", 0, 24001, 10, 20, std::make_pair(16000, 24001)},
        {"too short once clipped", 30000, 40000, 10, 23, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun g;
        Samples x;
        for (auto p = c.bufferStart; p < c.received; ++p) x.push_back(static_cast<std::int16_t>(p % 30011));
        Probe::pcm(*g.w).append(bytes(x));
        Probe::absSamples(*g.w) = c.received;
        auto audio = Probe::cutSegment(*g.w, c.startFrame, c.endFrame);
        ASSERT_EQ(audio.has_value(), c.samples.has_value());
        if (!audio) continue;
        auto got = fromBytes(*audio);
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), c.samples->second - c.samples->first);
        EXPECT_EQ(got.front(), c.samples->first % 30011);
        EXPECT_EQ(got.back(), (c.samples->second - 1) % 30011);
    }
}

TEST(UtteranceSegmentation, FinishTakesWhatIsOpenOrHeldUpToTheNewestCompleteFrame) {
    struct Case {
        const char* name;
        std::function<void(Segmenter&)> play;
        std::optional<std::pair<int, int>> frames;
    };
    const std::vector<Case> cases = {
        {"nothing heard", [](Segmenter& g) { g.frames(40, 0); }, std::nullopt},
        {"speech going on",
         [](Segmenter& g) {
             g.frames(50, loud);
             g.feed(square(0.05, loud));  // half a frame more
         },
         std::make_pair(0, 49)},
        {"a held utterance alone",
         [](Segmenter& g) {
             g.pastTenSeconds();
             g.frames(10, loud);
             g.frames(20, 0);
         },
         std::make_pair(97, 112)},
        {"speech going on after a held utterance",
         [](Segmenter& g) {
             g.pastTenSeconds();
             g.frames(10, loud);
             g.frames(31, 0);
             g.frames(10, loud);  // opens at 141 (start 137)
         },
         std::make_pair(97, 150)},
        {"too short to send",
         [](Segmenter& g) {
             g.pastTenSeconds();
             g.frames(2, loud);  // [97, 101): 0.4 s
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Segmenter g;
        g.releaseEveryFrame = false;
        c.play(g);
        auto cut = g.seg.flush();
        EXPECT_FALSE(g.seg.openSince());
        EXPECT_FALSE(g.seg.held());
        std::optional<std::pair<int, int>> sent;
        if (cut && g.sendable(*cut, g.fed.size())) sent = std::make_pair(cut->start, cut->end);
        EXPECT_EQ(sent, c.frames);
    }
}

TEST(UtteranceSegmentation, TheHalfSecondTimerReleasesAHeldUtteranceOnceThirtyFramesFollowedIt) {
    EngineRun g;
    g.pastTenSeconds();
    g.frames(10, loud);
    g.frames(15, 0);  // held [97, 112) at 124
    g.frames(17, 0);  // up to 141: 29 frames after the end
    g.s.advance(0.5);
    EXPECT_TRUE(g.sent().empty());
    g.frame(0);  // 142
    g.s.advance(0.5);
    EXPECT_EQ(g.sent(), std::vector<std::string>{"97-112"});
}

TEST(UtteranceSegmentation, ANewRunSegmentsAfresh) {
    EngineRun g;
    g.frames(50, loud);  // open since 19
    g.w->start(16000, "pt", "en");
    g.frames(10, 0);
    bool done = false;
    g.w->finish([&] { done = true; });
    EXPECT_EQ(g.http.count(), 0u) << "the speech of the earlier run is not sent";
    EXPECT_TRUE(done);
}

TEST(UtteranceSegmentation, FinishDuringSpeechSendsTheOpenUtteranceAtOnce) {
    EngineRun g;
    g.frames(50, loud);  // open since 19 (start 0); 49 is the newest complete frame
    bool done = false;
    g.w->finish([&] { done = true; });
    ASSERT_EQ(g.http.count(), 1u) << "sent before finish returns, not posted";
    EXPECT_EQ(g.rangeOf(g.http.request(0)), "0-49");
    EXPECT_FALSE(done) << "the finish waits for its answer";
}
