// The engine with the real HTTP client and AAC encoder against a real HTTP
// server on 127.0.0.1: what arrives on the wire, and how faults come back.
#include "engine/CurlHttpClient.h"
#include "engine/Base64.h"
#include "engine/FfmpegAacEncoder.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/support/PumpedScheduler.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quelm;
using quelm::test::PumpedScheduler;
using quelm::test::ReceivedRequest;
using quelm::test::TestHttpServer;

namespace {

// Builds a 440 Hz sine sampled at 16 kHz as 16-bit little-endian PCM. For example, 3.0 s gives
// 48000 samples (96000 bytes), and amplitude 8000 gives an RMS of 8000 / √2 ≈ 5657.
std::string tonePcm(double seconds, double amplitude) {
    std::string out;
    auto n = static_cast<std::size_t>(seconds * 16000);
    for (std::size_t i = 0; i < n; ++i) {
        auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440.0 * i / 16000.0)));
        auto u = static_cast<std::uint16_t>(s);
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Returns the root mean square of samples[from, from + count); the caller keeps that range inside
// the vector and count above zero.
double rmsOf(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

struct DecodedAac {
    bool adtsValid = true;  // every frame header is AAC-LC, 16 kHz, mono, and frames tile the body
    std::size_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    int profile = -1;
    std::vector<float> samples;
};

// Walks the ADTS headers by hand, then decodes every frame with libavcodec.
DecodedAac decodeAdts(const std::string& body) {
    DecodedAac out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(body[i]); };
    // Pulls every frame the decoder has ready. It keeps only the first plane, read as floats,
    // along with the rate and channel count of the last frame.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            const float* data = reinterpret_cast<const float*>(frame->extended_data[0]);
            out.samples.insert(out.samples.end(), data, data + frame->nb_samples);
        }
    };
    std::size_t at = 0;
    while (at < body.size()) {
        // Each frame needs a 7-byte header whose fixed fields match the expected values exactly;
        // any shortfall or mismatch marks the body invalid and stops the walk.
        if (body.size() - at < 7 || byte(at) != 0xFF || byte(at + 1) != 0xF1 || byte(at + 2) != 0x60 ||
            (byte(at + 3) & 0xFC) != 0x40 || byte(at + 6) != 0xFC) {
            out.adtsValid = false;
            break;
        }
        // The 13-bit frame length, header included, is made of the low 2 bits of byte 3, all of
        // byte 4 and the top 3 bits of byte 5.
        std::size_t length = ((byte(at + 3) & 3u) << 11) | (byte(at + 4) << 3) | (byte(at + 5) >> 5);
        // A frame must be longer than its header and end inside the body, so that the frames tile
        // the body with nothing left over.
        if ((byte(at + 5) & 0x1F) != 0x1F || length <= 7 || at + length > body.size()) {
            out.adtsValid = false;
            break;
        }
        av_new_packet(packet, static_cast<int>(length));
        std::memcpy(packet->data, body.data() + at, length);
        avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        drain();
        ++out.frames;
        at += length;
    }
    // A null packet flushes the decoder so that its last buffered frames are drained too.
    avcodec_send_packet(ctx, nullptr);
    drain();
    out.profile = ctx->profile;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

// The header a 16 kHz mono 16-bit WAV body must start with, written out field by field.
std::string wavHeader(std::uint32_t pcmBytes) {
    // Builds a 44-byte header. The RIFF size is the file length minus its first 8 bytes, pcmBytes
    // + 36. A 16-byte fmt chunk follows with format 1, one channel, 16000 Hz, 32000 bytes a second
    // (16000 × 2), 2-byte blocks and 16 bits a sample. For a 3 s tone, pcmBytes is 96000 and the
    // RIFF size is 96036.
    std::string h;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](std::uint16_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>(v >> 8);
    };
    h += "RIFF";
    u32(pcmBytes + 36);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    h += "data";
    u32(pcmBytes);
    return h;
}

// Always fails to encode while still naming audio/aac, so a request that arrives as audio/wav
// shows that the engine picked its body from the encode result.
class FailingEncoder final : public AudioEncoder {
public:
    std::optional<std::string> encode(const std::string&) override { return std::nullopt; }
    std::string contentType() const override { return "audio/aac"; }
};

// Forwards to the real client, recording the time-out the engine asked for and
// replacing it by a short one so a never-answering server fails fast.
class ShortTimeouts final : public HttpClient {
public:
    explicit ShortTimeouts(HttpClient& inner, double seconds) : inner_(inner), seconds_(seconds) {}
    std::vector<double> asked;
    // Records the engine's own time-out before the short one replaces it.
    std::uint64_t send(HttpRequest request, Completion completion) override {
        asked.push_back(request.timeoutSec);
        request.timeoutSec = seconds_;
        return inner_.send(std::move(request), std::move(completion));
    }
    void cancel(std::uint64_t id) override { inner_.cancel(id); }

private:
    HttpClient& inner_;
    double seconds_;
};

// A loopback port with nothing listening.
int closedPort() {
    // Binding to port 0 makes the kernel pick a free loopback port. getsockname reads it back, and
    // the socket is closed before anything listens on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Members are destroyed in reverse: the engine before the client, the client before the server.
class RequestWire : public ::testing::Test {
protected:
    PumpedScheduler scheduler;
    // Shared with the server handler, so a test can change the answer's status and body after the
    // server has started.
    std::shared_ptr<std::string> answerBody = std::make_shared<std::string>(R"({"pairs":[]})");
    std::shared_ptr<int> answerStatus = std::make_shared<int>(200);
    TestHttpServer server;
    CurlHttpClient curl{scheduler};
    std::shared_ptr<WindowTranslator> engine;
    std::vector<std::string> events;

    void SetUp() override {
        server.handle("POST", "/api/listen-translate", [body = answerBody, status = answerStatus](
                                                            const httplib::Request&, httplib::Response& res) {
            res.status = *status;
            res.set_content(*body, "application/json");
        });
        server.start();
    }

    // Replaces any earlier engine. The token becomes the Authorization header, and each callback
    // appends a tagged string to events.
    void make(const std::string& backend, HttpClient& http, std::shared_ptr<AudioEncoder> encoder) {
        engine = std::make_shared<WindowTranslator>(
            backend, [] { return std::optional<std::string>("tok-123.abc"); }, scheduler, http, std::move(encoder));
        engine->onPair = [this](const std::string& s, const std::string& d, std::optional<int>) {
            events.push_back("pair:" + s + "|" + d);
        };
        engine->onError = [this](const std::string& m) { events.push_back("error:" + m); };
        engine->onNoSpeech = [this] { events.push_back("noSpeech"); };
    }

    // A window-mode run with `pcm` (16 kHz) fed, and one step taken by hand.
    void windowStep(const std::string& pcm) {
        engine->setProfile(windowProfile);
        engine->start(16000, "auto", "zh-Hant");
        engine->feed(pcm);
        // The step is taken by hand instead of waiting for the window timer.
        Probe::tick(*engine, WindowStep::regular);
    }

    // Pumps the scheduler until no request is in flight; gives up after 20 s and returns false.
    bool answered() {
        return scheduler.pumpUntil([&] { return Probe::inFlight(*engine) == 0; }, 20.0);
    }
};

}  // namespace

TEST_F(RequestWire, AWindowRequestArrivesAsSentWithAnAacBody) {
    make(server.url("/"), curl, std::make_shared<FfmpegAacEncoder>());
    *answerBody = R"({"pairs":[{"src":"Hola.","dst":"Hello."}]})";
    const std::string pcm = tonePcm(3.0, 8000);
    windowStep(pcm);
    // The body is encoded on its own thread and sent from the main loop.
    ASSERT_TRUE(answered());
    ASSERT_TRUE(server.waitForRequests(1));

    const ReceivedRequest r = server.received().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/listen-translate");
    // The query carries the source and target passed to start(), plus model=flash.
    EXPECT_EQ(r.target, "/api/listen-translate?source=auto&target=zh-Hant&model=flash");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-123.abc");
    EXPECT_EQ(r.header("X-Quelm-Shown"), "W10=");  // Base64 of []
    EXPECT_FALSE(r.hasHeader("X-Quelm-Context"));
    EXPECT_FALSE(r.hasHeader("X-Quelm-Prior"));
    EXPECT_EQ(r.header("Content-Type"), "audio/aac");

    DecodedAac aac = decodeAdts(r.body);
    EXPECT_TRUE(aac.adtsValid);
    // 3 s at 16 kHz is 48000 samples, about 47 frames of 1024.
    EXPECT_GT(aac.frames, 40u);
    EXPECT_EQ(aac.sampleRate, 16000);
    EXPECT_EQ(aac.channels, 1);
    EXPECT_EQ(aac.profile, FF_PROFILE_AAC_LOW);
    // The encoder's 1024 samples of priming, then the audio, padded to whole frames.
    const std::size_t inputSamples = pcm.size() / 2;
    // With 48000 input samples, at least 49024 are decoded and at most 50048.
    ASSERT_GE(aac.samples.size(), inputSamples + 1024);
    EXPECT_LE(aac.samples.size(), inputSamples + 2048);
    const double sentRms = 8000 / std::sqrt(2.0) / 32768;
    // sentRms ≈ 0.1726 on the float scale. The 2 s window from sample 4096 skips the priming and
    // the onset, with 15% room for coding loss.
    EXPECT_NEAR(rmsOf(aac.samples, 4096, 32000), sentRms, sentRms * 0.15);

    // The answer travelled back and became a caption.
    scheduler.manual().runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"pair:Hola.|Hello."});
}

TEST_F(RequestWire, AnUtteranceRequestCarriesItsContextHeaders) {
    // The backend is given without a trailing slash, and the target path comes out the same.
    make(server.url(""), curl, std::make_shared<FfmpegAacEncoder>());
    engine->setProfile(utteranceProfile);
    engine->start(16000, "pt", "en");
    auto& recent = Probe::recent(*engine);
    // The two seeded recent lines travel in Base64: X-Quelm-Prior as a JSON list of sources,
    // X-Quelm-Shown as a list of src, dst and early.
    for (std::string s : {"Olá.", "Tudo bem?"}) recent.push_back({tokens(s), s, s + " (en)"});
    Probe::sendUtterance(*engine, tonePcm(2.0, 8000), 0.0);
    // The body is encoded on its own thread and sent from the main loop.
    ASSERT_TRUE(answered());
    ASSERT_TRUE(server.waitForRequests(1));

    const ReceivedRequest r = server.received().at(0);
    EXPECT_EQ(r.target, "/api/listen-translate?source=pt&target=en&model=flash&mode=utterance");
    EXPECT_EQ(r.header("X-Quelm-Prior"), base64Encode(R"(["Olá.","Tudo bem?"])"));
    EXPECT_EQ(r.header("X-Quelm-Shown"),
              base64Encode(R"j([{"src":"Olá.","dst":"Olá. (en)","early":false},)j"
                           R"j({"src":"Tudo bem?","dst":"Tudo bem? (en)","early":false}])j"));
    EXPECT_FALSE(r.hasHeader("X-Quelm-Context"));
    EXPECT_EQ(r.header("Content-Type"), "audio/aac");
}

TEST_F(RequestWire, WithoutAacTheBodyIsTheWavFileByteForByte) {
    for (bool withEncoder : {true, false}) {
        SCOPED_TRACE(withEncoder ? "the encoder fails" : "no encoder");
        make(server.url("/"), curl, withEncoder ? std::make_shared<FailingEncoder>() : nullptr);
        // The server keeps every request across iterations, so each iteration reads its own
        // request from index `before`.
        const std::size_t before = server.received().size();
        const std::string pcm = tonePcm(3.0, 8000);
        windowStep(pcm);
        ASSERT_TRUE(answered());
        ASSERT_TRUE(server.waitForRequests(before + 1));
        const ReceivedRequest r = server.received().at(before);
        EXPECT_EQ(r.header("Content-Type"), "audio/wav");
        // The body is exactly the header for this PCM length followed by the PCM itself.
        EXPECT_EQ(r.body, wavHeader(static_cast<std::uint32_t>(pcm.size())) + pcm);
        // Stopped before the next make() replaces the engine.
        engine->stop();
    }
}

TEST_F(RequestWire, FaultsComeBackAsMessagesOrEmptyAnswers) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<std::string> events;
    };
    // An answer padded past 8 MiB must still yield its pair.
    std::string big = R"({"pairs":[{"src":"Hola.","dst":"Hello."}],"padding":")";
    big += std::string(8 * 1024 * 1024, 'x') + "\"}";
    // Error statuses become messages, using the JSON error field followed by the status when there
    // is one. A 200 answer that is not JSON, or not valid UTF-8, gives no event at all.
    const std::vector<Case> cases = {
        {"500", 500, "Internal Server Error", {"error:service error 500"}},
        {"503 with a JSON reason", 503, R"({"error":"maintenance"})", {"error:maintenance (503)"}},
        {"429", 429, R"({"error":"slow down"})", {"error:slow down (429)"}},
        {"not JSON", 200, "<html>oops</html>", {}},
        {"invalid UTF-8", 200, "{\"pairs\":[{\"src\":\"\xC3(\",\"dst\":\"x\"}]}", {}},
        {"8 MB answer", 200, big, {"pair:Hola.|Hello."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        *answerStatus = c.status;
        *answerBody = c.body;
        // A fresh engine per case, reading the status and body set just above.
        make(server.url("/"), curl, std::make_shared<FfmpegAacEncoder>());
        windowStep(tonePcm(2.0, 8000));
        ASSERT_TRUE(answered());
        scheduler.manual().runUntilIdle();
        EXPECT_EQ(events, c.events);
        engine->stop();
    }
}

TEST_F(RequestWire, ARefusedConnectionIsReportedWithItsDescription) {
    // Nothing listens on this port, so the request fails at connect.
    make("http://127.0.0.1:" + std::to_string(closedPort()), curl, std::make_shared<FfmpegAacEncoder>());
    windowStep(tonePcm(2.0, 8000));
    ASSERT_TRUE(answered());
    EXPECT_EQ(events, std::vector<std::string>{"error:Could not connect to the server."});
}

TEST_F(RequestWire, ANeverAnsweringServerTimesOut) {
    TestHttpServer silent;
    // The stalled handler never answers, so only the time-out ends the request.
    silent.handle("POST", "/api/listen-translate", silent.stall());
    silent.start();
    ShortTimeouts shortened(curl, 0.5);
    make(silent.url("/"), shortened, std::make_shared<FfmpegAacEncoder>());
    windowStep(tonePcm(2.0, 8000));
    ASSERT_TRUE(answered());
    // The engine asked for 12 s; the wrapper cut it to 0.5 s.
    EXPECT_EQ(shortened.asked, std::vector<double>{12.0});
    EXPECT_EQ(events, std::vector<std::string>{"error:The request timed out."});
    // The engine is dropped before the stalled handler is released.
    engine.reset();
    silent.release();
}
