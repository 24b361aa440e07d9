#include "engine/PcmBuffer.h"
#include "engine/RollingAudioRequests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quelm;

namespace {

using Window = RollingAudioRequests::Window;
constexpr std::int64_t sec = 16000;

// The value each sample carries tells where it sat in the run.
std::int16_t marker(std::int64_t position) { return static_cast<std::int16_t>(position % 30011); }

// The rolling buffer when it holds the positions [first, end).
PcmBuffer bufferOf(std::int64_t first, std::int64_t end) {
    PcmBuffer pcm;
    for (std::int64_t p = first; p < end; ++p) {
        auto u = static_cast<std::uint16_t>(marker(p));
        char b[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        pcm.append(b, 2);
    }
    return pcm;
}

std::int16_t sampleAt(const std::string& audio, std::size_t i) {
    auto lo = static_cast<std::uint8_t>(audio[2 * i]);
    auto hi = static_cast<std::uint8_t>(audio[2 * i + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// The audio is exactly the buffer's positions [start, end).
void expectAudioCovers(const Window& w) {
    ASSERT_EQ(static_cast<std::int64_t>(w.audio.size()), (w.end - w.start) * 2);
    if (w.audio.empty()) return;
    EXPECT_EQ(sampleAt(w.audio, 0), marker(w.start));
    EXPECT_EQ(sampleAt(w.audio, w.audio.size() / 2 - 1), marker(w.end - 1));
}

struct CutCase {
    const char* name;
    std::int64_t samples;
    std::int64_t bufferStart;
    std::int64_t analyzedThrough;
    std::int64_t activity;
    bool analysisFailed;
    std::int64_t segmentStart;
    bool force;
    std::optional<std::int64_t> start;  // nothing: no window
    std::int64_t limit;
    bool quiet;
};

}  // namespace

TEST(RollingAudioRequests, CutsAFreshWindowFromTheSpeechLimit) {
    const std::vector<CutCase> cases = {
        {"no speech heard yet", 3 * sec, 0, 2 * sec, 0, false, 0, false, std::nullopt, 0, false},
        {"detector exactly two seconds behind still gates", 3 * sec, 0, 1 * sec, 0, false, 0, false, std::nullopt, 0,
         false},
        {"detector more than two seconds behind", 3 * sec, 0, 1 * sec - 1, 0, false, 0, false, 0, 3 * sec, false},
        {"failed analysis sends everything new", 3 * sec, 0, 0, 0, true, 0, false, 0, 3 * sec, false},
        {"speech within reach of the detector", 3 * sec, 0, 2 * sec, 40000, false, 0, false, 0, 40000, false},
        {"just under a second and a half after speech", 40000 + 23999, 0, 60000, 40000, false, 0, false, 0, 40000,
         false},
        {"a second and a half after speech is quiet", 40000 + 24000, 0, 60000, 40000, false, 0, false, 0, 40000, true},
        {"the final step is quiet", 3 * sec, 0, 2 * sec, 40000, false, 0, true, 0, 40000, true},
        {"starts at the segment", 30 * sec, 5 * sec, 29 * sec, 29 * sec, false, 20 * sec, false, 20 * sec, 29 * sec,
         false},
        {"clamped to the oldest buffered sample", 30 * sec, 5 * sec, 29 * sec, 29 * sec, false, 2 * sec, false,
         5 * sec, 29 * sec, false},
        {"nothing buffered", 30 * sec, 30 * sec, 29 * sec, 29 * sec, false, 0, false, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RollingAudioRequests r;
        r.samples = c.samples;
        r.analyzedThrough = c.analyzedThrough;
        r.activity = c.activity;
        r.analysisFailed = c.analysisFailed;
        r.segmentStart = c.segmentStart;
        r.segment = 3;
        auto w = r.nextWindow(bufferOf(c.bufferStart, c.samples), c.force);
        ASSERT_EQ(w.has_value(), c.start.has_value());
        if (!w) continue;
        EXPECT_EQ(w->start, *c.start);
        EXPECT_EQ(w->end, c.samples);
        EXPECT_EQ(w->activity, c.limit);
        EXPECT_EQ(w->segment, 3);
        EXPECT_EQ(w->quiet, c.quiet);
        EXPECT_FALSE(w->confirmation);
        EXPECT_FALSE(w->confirmationOf);
        expectAudioCovers(*w);
    }
}

TEST(RollingAudioRequests, FollowsUpTheLastWindowWhenNoNewSpeechCame) {
    Window sent;
    sent.audio = "\x01\x02\x03\x04";
    sent.start = 8000;
    sent.end = 48000;
    sent.activity = 40000;
    sent.segment = 2;

    Window confirmation = sent;
    confirmation.quiet = true;
    confirmation.confirmation = true;
    confirmation.confirmationOf = 6;

    struct Case {
        const char* name;
        Window last;
        bool pending;
        bool success;
        std::int64_t samples;
        bool force;
        std::optional<Window> expected;
    };
    Window confirmsSent = confirmation;
    confirmsSent.confirmationOf = 7;
    const std::vector<Case> cases = {
        {"answer still awaited", sent, true, false, 80000, false, std::nullopt},
        {"failed window is resent unchanged", sent, false, false, 48000, false, sent},
        {"failed confirmation keeps its flags", confirmation, false, false, 80000, false, confirmation},
        {"speaker may still go on", sent, false, true, 40000 + 23999, false, std::nullopt},
        {"quiet for a second and a half", sent, false, true, 40000 + 24000, false, confirmsSent},
        {"the final step confirms at once", sent, false, true, 48000, true, confirmsSent},
        {"a window is confirmed once", confirmation, false, true, 200000, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RollingAudioRequests r;
        r.samples = c.samples;
        r.analyzedThrough = c.samples;
        r.activity = 40000;
        r.last = RollingAudioRequests::Last{c.last, 7, c.pending, c.success};
        auto w = r.nextWindow(bufferOf(0, c.samples), c.force);
        ASSERT_EQ(w.has_value(), c.expected.has_value());
        if (!w) continue;
        EXPECT_EQ(w->audio, c.expected->audio);
        EXPECT_EQ(w->start, c.expected->start);
        EXPECT_EQ(w->end, c.expected->end);
        EXPECT_EQ(w->activity, c.expected->activity);
        EXPECT_EQ(w->segment, c.expected->segment);
        EXPECT_EQ(w->quiet, c.expected->quiet);
        EXPECT_EQ(w->confirmation, c.expected->confirmation);
        EXPECT_EQ(w->confirmationOf, c.expected->confirmationOf);
    }
}

TEST(RollingAudioRequests, NewSpeechCutsAFreshWindowEvenWhileAnAnswerIsAwaited) {
    RollingAudioRequests r;
    r.samples = 80000;
    r.analyzedThrough = 72000;
    r.activity = 60000;
    Window sent;
    sent.end = 48000;
    r.last = RollingAudioRequests::Last{sent, 1, true, false};
    auto w = r.nextWindow(bufferOf(0, 80000), false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, 0);
    EXPECT_EQ(w->end, 80000);
    EXPECT_EQ(w->activity, 60000);
    EXPECT_FALSE(w->confirmation);
}

TEST(RollingAudioRequests, RecordsDetectorResults) {
    struct Case {
        const char* name;
        std::int64_t activity;
        std::int64_t successfulActivity;
        std::int64_t start, end;
        bool speech;
        std::int64_t analyzedThrough, newActivity;
        int segment;
        std::int64_t segmentStart;
    };
    // Before each result: samples 400000, analyzedThrough 20000, segment 0 at 0.
    const std::vector<Case> cases = {
        {"speech beyond the received audio is clamped", 0, 0, 392000, 408000, true, 400000, 400000, 0, 0},
        {"no speech only moves the analysed end", 0, 0, 8000, 24000, false, 24000, 0, 0, 0},
        {"the analysed end never moves back", 0, 0, 0, 16000, false, 20000, 0, 0, 0},
        {"nothing new after the latest speech", 30000, 0, 14000, 30000, true, 30000, 30000, 0, 0},
        {"first speech opens no segment", 0, 0, 200000, 216000, true, 216000, 216000, 0, 0},
        {"five seconds after translated speech start a segment", 30000, 30000, 110000, 126000, true, 126000, 126000,
         1, 102000},
        {"just under five seconds does not", 30000, 30000, 109999, 125999, true, 125999, 125999, 0, 0},
        {"five seconds after untranslated speech do not", 30000, 29999, 110000, 126000, true, 126000, 126000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RollingAudioRequests r;
        r.samples = 400000;
        r.analyzedThrough = 20000;
        r.activity = c.activity;
        r.successfulActivity = c.successfulActivity;
        r.record(c.start, c.end, c.speech);
        EXPECT_EQ(r.analyzedThrough, c.analyzedThrough);
        EXPECT_EQ(r.activity, c.newActivity);
        EXPECT_EQ(r.segment, c.segment);
        EXPECT_EQ(r.segmentStart, c.segmentStart);
    }
}

// A run told as a script: audio arrives, the detector reports, steps send and
// answers come back, the way the engine drives the value.
TEST(RollingAudioRequests, ScriptedRunSendsSpeechConfirmsItAndStartsASegmentAfterALongPause) {
    RollingAudioRequests r;
    int requests = 0;
    auto feed = [&](double seconds) { r.samples += static_cast<std::int64_t>(seconds * sec); };
    auto detect = [&](double from, double to, bool speech) {
        for (double t = from; t + 1.0 <= to + 1e-9; t += 0.5) {
            r.record(static_cast<std::int64_t>(t * sec), static_cast<std::int64_t>((t + 1.0) * sec), speech);
        }
    };
    // The rolling buffer keeps 25 s.
    auto step = [&](bool force = false) -> std::optional<Window> {
        auto w = r.nextWindow(bufferOf(std::max<std::int64_t>(0, r.samples - 25 * sec), r.samples), force);
        if (w) r.last = RollingAudioRequests::Last{*w, ++requests, true, false};
        return w;
    };
    auto answer = [&](bool ok) {
        if (ok) r.successfulActivity = std::max(r.successfulActivity, r.last->window.end);
        r.last->pending = false;
        r.last->success = ok;
    };

    feed(3.0);
    detect(0.0, 1.5, false);
    EXPECT_FALSE(step()) << "silence only";
    detect(0.5, 2.5, true);
    auto w = step();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, 0);
    EXPECT_EQ(w->end, 48000);
    EXPECT_EQ(w->activity, 40000);
    EXPECT_FALSE(w->quiet);
    EXPECT_FALSE(step()) << "answer awaited";
    answer(true);

    feed(2.0);
    detect(2.0, 4.5, false);
    w = step();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->confirmation);
    EXPECT_EQ(w->confirmationOf, 1);
    EXPECT_EQ(w->end, 48000);
    answer(true);
    EXPECT_FALSE(step()) << "confirmed once";

    feed(4.0);
    detect(4.5, 8.5, false);
    EXPECT_FALSE(step());

    detect(8.5, 9.5, true);  // 6 s after the last speech, partly beyond the received audio
    EXPECT_EQ(r.segment, 1);
    EXPECT_EQ(r.segmentStart, 128000);
    EXPECT_EQ(r.activity, 144000);
    w = step();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, 128000);
    EXPECT_EQ(w->end, 144000);
    EXPECT_EQ(w->segment, 1);
    answer(false);

    auto again = step();
    ASSERT_TRUE(again) << "a failed window is resent";
    EXPECT_EQ(again->start, 128000);
    EXPECT_EQ(again->end, 144000);
    EXPECT_EQ(again->audio, w->audio);
    EXPECT_FALSE(again->confirmation);
}
