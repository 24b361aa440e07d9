// The engine's diagnostics hook: requests and service errors are noted once a writer is
// set, nothing before, and never the token or what was heard and translated.
#include "engine/EngineLog.h"
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/TestSignals.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;
using namespace quelm::signals;

namespace {

// Collects every message the hook writes, one per line, so the checks can search it; each pass
// clears it first.
std::string written;

void note(std::string_view message) {
    written += message;
    written += '\n';
}

bool has(const std::string& part) { return written.find(part) != std::string::npos; }

TEST(EngineLog, NotesRequestsAndServiceErrorsButNoTokenOrCaption) {
    // The first pass runs with no writer and must leave nothing behind; the second installs note
    // and checks what it records.
    for (const bool on : {false, true}) {
        written.clear();
        EngineLog::setWriter(on ? &note : nullptr);
        ManualScheduler sched;
        FakeHttpClient http{sched};
        auto w = std::make_shared<WindowTranslator>(
            "https://svc.example", [] { return std::optional<std::string>("token-secret"); }, sched, http);
        w->setProfile(utteranceProfile);
        w->start(16000, "en", "pt");
        // Each step feeds 0.1 s of audio and moves the clock by the same 0.1 s, so time follows
        // the audio.
        auto step = [&](double level) {
            w->feed(bytes(level > 0 ? square(0.1, level) : silence(0.1)));
            sched.advance(0.1);
        };
        // 100 quiet steps make 10 s of silence before any speech.
        for (int i = 0; i < 100; ++i) step(0);
        // Two utterances, each cut at the pause after it and sent.
        for (int k = 0; k < 2; ++k) {
            // 35 loud steps give 3.5 s of square wave at level 2000, then 2100 for the second
            // utterance, each followed by 20 quiet steps, 2 s.
            for (int i = 0; i < 35; ++i) step(2000 + 100 * k);
            for (int i = 0; i < 20; ++i) step(0);
        }
        ASSERT_EQ(http.count(), 2u);
        // Every string in this answer, like the token, contains "secret", so the one search at the
        // end covers all three.
        http.respond(0, FakeHttpClient::ok(R"({"pairs":[{"src":"heard-secret","dst":"caption-secret"}]})"));
        http.respond(1, FakeHttpClient::status(503));
        sched.advance(1.0);
        w->stop();
        // Removes the hook so later tests do not write into the buffer.
        EngineLog::setWriter(nullptr);

        if (!on) {
            EXPECT_EQ(written, "");
            continue;
        }
        EXPECT_TRUE(has("utterance request 1, attempt 1, ")) << written;
        EXPECT_TRUE(has("utterance request 2, attempt 1, ")) << written;
        EXPECT_TRUE(has("service error 1 in a row: service error 503")) << written;
        EXPECT_FALSE(has("secret")) << written;
    }
}

}  // namespace
