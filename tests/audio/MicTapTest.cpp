/*
 * Runs MicTap against a private PulseAudio test server with virtual microphones. The tests check
 * that it captures at the device's own rate, reports kChanged when the default input is removed or
 * replaced, and maps a refused connection to MicError::denied. Each test attaches a Collector
 * before starting, and afterwards reads chunks and stop reasons from it under its mutex.
 */
#include "audio/MicTap.h"

#include "tests/audio/Collector.h"
#include "tests/audio/ScopedEnv.h"
#include "tests/audio/TestSignal.h"
#include "tests/support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

using namespace quelm;
namespace ts = quelm::testsignal;

namespace {

std::vector<float> sweepAt(int rate) { return ts::sweep(rate, 0.6, 200, 5000, 0.5); }

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort() {
    // Binding with sin_port left at zero lets the kernel pick an ephemeral port, which getsockname
    // reads back. The socket is closed without listening, so the port is free but not held. The
    // function returns -1 if binding or reading fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

}  // namespace

TEST(MicTap, CapturesTheDefaultInputAtItsOwnRate) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // The virtual microphone hears what loopsink plays, resampled to 44.1 kHz mono.
    ASSERT_GE(server.addVirtualMic("virtmic", 44100, 1), 0);
    MicTap mic;
    Collector got;
    got.attach(mic);

    ASSERT_EQ(startAndWait(mic), "");
    EXPECT_EQ(mic.sampleRate(), 44100);
    const std::string file = server.dir() + "/sweep.wav";
    // The sweep is written at 48 kHz stereo, so the 44.1 kHz mono reference only matches if the
    // server resampled and the tap used the source's own rate.
    ASSERT_TRUE(ts::writeFile(file, ts::spread(sweepAt(48000), 2), 48000, 2));
    ASSERT_TRUE(server.play(file, "loopsink"));
    // Matched against the sweep computed at 44.1 kHz: a wrong rate would not correlate.
    auto reference = sweepAt(44100);
    auto match = waitToHear(got, reference, 44100);
    mic.stop();

    std::lock_guard lock(got.mutex);
    auto captured = ts::samples(got.pcm);
    EXPECT_GT(match.correlation, 0.9);
    ASSERT_LE(match.offset + reference.size(), captured.size());
    // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354 of full scale, about 11585 in int16
    // units, and the check allows 10% either side.
    double expected = 0.5 / std::sqrt(2.0) * 32767;
    EXPECT_NEAR(ts::rms(captured.data() + match.offset, reference.size()), expected, expected * 0.1);
    EXPECT_EQ(got.threadName, MicTap::kQueueLabel);
    EXPECT_TRUE(got.stops.empty());
}

TEST(MicTap, RemovingTheMicrophoneReportsItChangedAndLeavesNoMicrophone) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    int module = server.addVirtualMic("virtmic", 44100, 1);
    ASSERT_GE(module, 0);
    MicTap mic;
    Collector got;
    got.attach(mic);
    ASSERT_EQ(startAndWait(mic), "");

    ASSERT_TRUE(server.unloadModule(module));
    // Unloading the virtual mic's module removes the device under a running capture, and this must
    // arrive as exactly one kChanged stop.
    ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
    {
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.stops, std::vector<std::string>{MicTap::kChanged});
    }
    mic.stop();
    // What is left as default input is the output's monitor, which is no microphone.
    EXPECT_EQ(startAndWait(mic), describe(MicError::noDevice));
}

TEST(MicTap, ANewDefaultInputStopsTheRunAndTheNextStartUsesItsRate) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addVirtualMic("virtmic", 44100, 1), 0);
    ASSERT_GE(server.addVirtualMic("headset", 16000, 2), 0);  // now the default
    MicTap mic;
    Collector got;
    got.attach(mic);
    ASSERT_EQ(startAndWait(mic), "");
    EXPECT_EQ(mic.sampleRate(), 16000);

    // Making virtmic the default ends the 16 kHz run with kChanged, and the restart below must
    // then take up 44.1 kHz instead of keeping the old rate.
    ASSERT_TRUE(server.setDefaultSource("virtmic"));
    ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
    mic.stop();
    {
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.stops, std::vector<std::string>{MicTap::kChanged});
    }
    ASSERT_EQ(startAndWait(mic), "");
    EXPECT_EQ(mic.sampleRate(), 44100);
    mic.stop();
}

TEST(MicTap, AServerThatRefusesTheClientMeansAccessDenied) {
    PulseTestServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GE(server.addVirtualMic("virtmic", 44100, 1), 0);
    // A second entrance over TCP, where the client's user id cannot vouch for it: only holders of
    // the server's cookie get in, and we hold another one.
    const int port = freePort();
    ASSERT_GT(port, 0);
    ASSERT_GE(server.loadModule("module-native-protocol-tcp",
                                {"auth-anonymous=0", "auth-cookie=" + server.dir() + "/server-cookie",
                                 "listen=127.0.0.1", "port=" + std::to_string(port)}),
              0);
    const std::string cookie = server.dir() + "/client-cookie";
    // This cookie differs from the one the server checks, so the TCP connection fails
    // authentication. The ScopedEnv guards point the tap at that port and cookie only within this
    // test.
    std::ofstream(cookie) << std::string(256, '\x01');
    ScopedEnv address("PULSE_SERVER", "tcp:127.0.0.1:" + std::to_string(port));
    ScopedEnv key("PULSE_COOKIE", cookie);

    MicTap mic;
    Collector got;
    got.attach(mic);
    EXPECT_EQ(startAndWait(mic, 5), describe(MicError::denied));
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.chunks, 0u);
}
