#pragma once

#include "engine/Base64.h"
#include "engine/ManualScheduler.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelm::wiretest {

// 16 kHz mono 16-bit PCM of a 440 Hz tone with the given peak amplitude.
inline std::string tone(double seconds, double amplitude) {
    std::string out;
    auto n = static_cast<std::size_t>(seconds * 16000);
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440.0 * i / 16000.0)));
        auto u = static_cast<std::uint16_t>(s);
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}
// About -15 dBFS: near mode.
inline std::string loudTone(double seconds = 2.0) { return tone(seconds, 8000); }
// About -38 dBFS: far mode, yet well above the silence floor.
inline std::string faintTone(double seconds = 2.0) { return tone(seconds, 600); }

inline std::string decodedBase64(const std::string& text) { return base64Decode(text).value_or(""); }

// Stands in for the AAC encoder: records what it was given.
class FakeEncoder final : public AudioEncoder {
public:
    bool fail = false;
    std::vector<std::string> inputs;
    std::optional<std::string> encode(const std::string& pcm) override {
        inputs.push_back(pcm);
        if (fail) return std::nullopt;
        return "AAC:" + std::to_string(pcm.size());
    }
    std::string contentType() const override { return "audio/aac"; }
};

inline HttpResponse ok(std::string body) { return FakeHttpClient::ok(std::move(body)); }
inline HttpResponse status(int code, std::string body = {}) { return FakeHttpClient::status(code, std::move(body)); }
inline HttpResponse transport(std::string message) { return FakeHttpClient::transport(std::move(message)); }

// An engine on a virtual clock and a fake service, with every callback logged
// as a short text ("error:…", "service:down", "pair:src|dst|spk", …).
class EngineFixture : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    FakeHttpClient http{scheduler};
    std::optional<std::string> tokenValue = std::string("tok-123");
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::shared_ptr<WindowTranslator> engine;
    std::vector<std::string> events;

    void SetUp() override { make("https://svc.example/"); }

    void make(const std::string& backend, bool withEncoder = true) {
        engine = std::make_shared<WindowTranslator>(
            backend, [this] { return tokenValue; }, scheduler, http,
            withEncoder ? std::static_pointer_cast<AudioEncoder>(encoder) : nullptr);
        // Each step sends at once on the virtual clock.
        engine->encodeBodies(BodyEncoder::Where::inCaller);
        auto& w = *engine;
        w.onPair = [this](const std::string& s, const std::string& d, std::optional<int> spk) {
            events.push_back("pair:" + s + "|" + d + "|" + (spk ? std::to_string(*spk) : "-"));
        };
        w.onError = [this](const std::string& m) { events.push_back("error:" + m); };
        w.onService = [this](bool down) { events.push_back(down ? "service:down" : "service:up"); };
        w.onNoSpeech = [this] { events.push_back("noSpeech"); };
        w.onHeardOther = [this](const std::string& code) { events.push_back("heardOther:" + code); };
        w.onMode = [this](Mode m) { events.push_back(std::string("mode:") + modeName(m)); };
        w.onWorking = [this](bool busy) { events.push_back(busy ? "working:on" : "working:off"); };
    }

    // Puts the engine into a running run of generation 1, without timers, so a
    // test drives each step itself.
    void running(const Profile& profile, const std::string& source = "auto", const std::string& target = "zh-Hant") {
        auto& w = *engine;
        Probe::profile(w) = profile;
        Probe::source(w) = source;
        Probe::target(w) = target;
        Probe::generation(w) = 1;
        Probe::running(w) = true;
    }

    void setAudio(const std::string& audio) {
        std::lock_guard guard(Probe::lock(*engine));
        Probe::pcm(*engine).clear();
        Probe::pcm(*engine).append(audio);
    }

    void setRecent(const std::vector<std::pair<std::string, std::string>>& lines) {
        auto& recent = Probe::recent(*engine);
        recent.clear();
        for (const auto& [s, d] : lines) recent.push_back({tokens(s), s, d});
    }

    // Events of one kind prefix ("pair:", "error:" …), in order.
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
};

}  // namespace quelm::wiretest
