#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelm {

// A private PulseAudio server for one test, without hardware: a null output
// "loopsink" (48 kHz stereo) as the default output, a silent keep-alive stream
// so the first played sound is not delayed by an idle sink, and PULSE_SERVER of
// the test process pointing at it. Everything is killed and removed on destruction.
class PulseTestServer {
public:
    PulseTestServer();
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The server's address ("unix:…") and a scratch folder for test files.
    const std::string& address() const { return address_; }
    const std::string& dir() const { return dir_; }

    // Runs pactl against this server; its standard output, or nothing when it failed.
    std::optional<std::string> pactl(const std::vector<std::string>& args) const;
    // Loads a module; its index, or -1.
    int loadModule(const std::string& name, const std::vector<std::string>& args) const;
    bool unloadModule(int index) const;
    // Another null output, `rate` Hz stereo, kept running like loopsink; its module index.
    int addSink(const std::string& name, int rate = 48000);
    // A virtual microphone fed by what loopsink plays, at its own rate and channel count,
    // made the default input; its module index.
    int addVirtualMic(const std::string& name, int rate, int channels) const;
    bool setDefaultSink(const std::string& name) const;
    bool setDefaultSource(const std::string& name) const;
    // Plays a sound file into a sink with paplay and returns when it has been played.
    bool play(const std::string& file, const std::string& sink) const;
    // Starts playing a sound file into a sink as an application of that name (paplay
    // with application.name and, when given, application.icon_name); its process, or -1.
    pid_t startPlaying(const std::string& file, const std::string& sink, const std::string& appName,
                       const std::string& iconName = {});
    // Waits until a process of startPlaying() has ended; whether it played to the end.
    static bool waitPlayed(pid_t pid);
    // The index of the playing stream of the application of that name, or -1.
    int sinkInputOf(const std::string& appName) const;
    // Names of the sources that a client is recording from right now.
    std::vector<std::string> recordedSources() const;
    // Kills the server at once, as a crash would.
    void crash();

private:
    void shutDown();
    bool keepAlive(const std::string& sink);

    std::string dir_;
    std::string address_;
    std::string error_;
    std::optional<std::string> savedServer_;
    pid_t server_ = -1;
    std::vector<pid_t> keepAlive_;
};

// Polls `condition` until it holds or `seconds` have passed; whether it held.
bool waitUntil(const std::function<bool()>& condition, double seconds);

}  // namespace quelm
