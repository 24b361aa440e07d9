/*
 * Runs a private PulseAudio daemon and its command-line clients for tests as child processes
 * started with posix_spawnp. The constructor creates a temporary folder, points PULSE_SERVER at a
 * socket inside it, starts pulseaudio with a null sink, polls `pactl info` until the daemon
 * answers, then sets the default sink and starts a keep-alive playback; the first failing step
 * records error_ and returns. Each query goes through pactl(), which runs pactl against address_
 * and yields its output only on exit status zero. Teardown stops the keep-alive players before the
 * server, restores PULSE_SERVER and deletes the folder.
 */
#include "tests/support/PulseTestServer.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The POSIX process environment; each child gets these entries first, then the extras.
extern char** environ;

namespace quelm {

namespace {

struct Spawned {
    pid_t pid = -1;
    // Stays -1 when output was not captured or the pipe could not be made.
    int out = -1;  // read end of its standard output, when captured
};

// Starts a program (looked up on PATH) with the test process's environment
// plus `extraEnv`; standard output is captured or discarded, standard error discarded.
Spawned spawn(const std::vector<std::string>& argv, bool captureOut,
              const std::vector<std::string>& extraEnv = {}) {
    // The pointers point into the caller's strings, which live until posix_spawnp has returned;
    // the list ends with nullptr, as exec requires.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Copied so that data() gives writable char pointers, and kept alive until the spawn.
    std::vector<std::string> envStore(extraEnv);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (std::string& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // If pipe() fails, output goes to /dev/null and out stays -1.
    if (captureOut && pipe(pipeFds) == 0) {
        // The child puts the write end on its standard output and closes both original
        // descriptors, so only its stdout holds the pipe.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    Spawned s;
    // On failure pid becomes -1, but an opened pipe's read end is still returned, so run() closes
    // it.
    if (posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end; otherwise read() in run() would never see end
    // of file after the child exits.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    s.out = pipeFds[0];
    return s;
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv) {
    Spawned s = spawn(argv, true);
    if (s.pid < 0) {
        if (s.out >= 0) close(s.out);
        return std::nullopt;
    }
    // Reads until end of file, which comes once every process holding the child's stdout has
    // closed it.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(s.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(s.out);
    int status = 0;
    waitpid(s.pid, &status, 0);
    // A program killed by a signal or exiting non-zero counts as failed, and its output is
    // dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Takes pid by reference and sets it to -1, so later calls (shutDown() after crash()) do nothing.
void terminate(pid_t& pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    // A server that ignores SIGTERM is killed after a second.
    for (int i = 0; i < 100; ++i) {
        // WNOHANG polling also reaps the child; 100 polls of 10 ms make the one-second grace.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

// The condition is checked before any sleep, so one that already holds returns true at once;
// otherwise it is polled every 20 ms.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

PulseTestServer::PulseTestServer() {
    // mkdtemp replaces the X's in place, so tmpl then holds the created folder's path.
    char tmpl[] = "/tmp/quelm-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "cannot create a folder for the server";
        return;
    }
    dir_ = tmpl;
    const std::string socket = dir_ + "/pulse/native";
    address_ = "unix:" + socket;
    // Saved so the destructor can put back the caller's value, or unset it if there was none.
    if (const char* old = std::getenv("PULSE_SERVER")) savedServer_ = old;
    setenv("PULSE_SERVER", address_.c_str(), 1);

    // XDG_RUNTIME_DIR points into the private folder, and the unix protocol module listens with
    // anonymous auth on the socket that address_ names.
    Spawned server = spawn(
        {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
         "--realtime=no", "--high-priority=no", "--log-target=file:" + dir_ + "/pulse.log",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
         "--load=module-null-sink sink_name=loopsink rate=48000 channels=2"},
        false, {"XDG_RUNTIME_DIR=" + dir_});
    server_ = server.pid;
    if (server_ < 0) {
        error_ = "cannot run pulseaudio";
        return;
    }
    // The daemon starts asynchronously; `pactl info` succeeds only once the socket accepts
    // clients.
    if (!waitUntil([&] { return pactl({"info"}).has_value(); }, 10.0)) {
        error_ = "pulseaudio did not come up (see " + dir_ + "/pulse.log)";
        return;
    }
    if (!setDefaultSink("loopsink")) {
        error_ = "cannot make loopsink the default output";
        return;
    }
    // On failure the server keeps running; ok() turns false and the destructor still stops
    // everything.
    if (!keepAlive("loopsink")) error_ = "the keep-alive stream did not start";
}

// Works after a partial construction: terminate() skips pid -1, and dir_ is empty when mkdtemp
// failed.
PulseTestServer::~PulseTestServer() {
    shutDown();
    if (savedServer_)
        setenv("PULSE_SERVER", savedServer_->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void PulseTestServer::shutDown() {
    // Keep-alive clients are stopped before the server they play into.
    for (pid_t& pid : keepAlive_) terminate(pid, SIGTERM);
    terminate(server_, SIGTERM);
}

void PulseTestServer::crash() {
    // SIGKILL gives the server no chance to shut down cleanly; the players are stopped only
    // afterwards.
    terminate(server_, SIGKILL);
    for (pid_t& pid : keepAlive_) terminate(pid, SIGTERM);
}

// A null sink with nothing playing renders two seconds ahead and then lets its
// monitor fall silent until real time catches up. A silent 20 ms stream keeps
// its blocks small; suspending it meanwhile restarts its clock from now.
bool PulseTestServer::keepAlive(const std::string& sink) {
    // Each line of the short listing is one sink input; a failed pactl counts as zero.
    auto count = [&] {
        auto inputs = pactl({"list", "short", "sink-inputs"});
        if (!inputs) return std::size_t(0);
        std::size_t lines = 0;
        for (char ch : *inputs) lines += ch == '\n';
        return lines;
    };
    const std::size_t before = count();
    // The sink is suspended before pacat starts and resumed only once its stream exists.
    if (!pactl({"suspend-sink", sink, "1"})) return false;
    // /dev/zero supplies endless silence.
    pid_t pid = spawn({"pacat", "--playback", "-d", sink, "--latency-msec=20", "/dev/zero"}, false).pid;
    if (pid < 0) return false;
    keepAlive_.push_back(pid);
    // The pid is already in keepAlive_, so even on a timeout shutDown() stops the player.
    if (!waitUntil([&] { return count() > before; }, 10.0)) return false;
    return pactl({"suspend-sink", sink, "0"}).has_value();
}

// The explicit --server makes each call use this daemon regardless of the environment.
std::optional<std::string> PulseTestServer::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl", "--server=" + address_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

int PulseTestServer::loadModule(const std::string& name, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"load-module", name};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = pactl(argv);
    if (!out) return -1;
    try {
        // pactl load-module prints the new module's index; stoi reads the leading digits, and
        // output it cannot parse gives -1.
        return std::stoi(*out);
    } catch (...) {
        return -1;
    }
}

bool PulseTestServer::unloadModule(int index) const {
    return pactl({"unload-module", std::to_string(index)}).has_value();
}

int PulseTestServer::addSink(const std::string& name, int rate) {
    int index = loadModule("module-null-sink", {"sink_name=" + name, "rate=" + std::to_string(rate), "channels=2"});
    // Reports -1 when the keep-alive stream does not start, otherwise the module index.
    if (index >= 0 && !keepAlive(name)) return -1;
    return index;
}

int PulseTestServer::addVirtualMic(const std::string& name, int rate, int channels) const {
    std::vector<std::string> args{"master=loopsink.monitor", "source_name=" + name, "rate=" + std::to_string(rate),
                                  "channels=" + std::to_string(channels)};
    // One channel gets an explicit mono map; other counts use the module's default map.
    if (channels == 1) args.push_back("channel_map=mono");
    int index = loadModule("module-remap-source", args);
    if (index >= 0 && !setDefaultSource(name)) return -1;
    return index;
}

bool PulseTestServer::setDefaultSink(const std::string& name) const {
    return pactl({"set-default-sink", name}).has_value();
}

bool PulseTestServer::setDefaultSource(const std::string& name) const {
    return pactl({"set-default-source", name}).has_value();
}

bool PulseTestServer::play(const std::string& file, const std::string& sink) const {
    // run() waits for paplay to exit, so this returns after the whole file has played.
    return run({"paplay", "--server=" + address_, "-d", sink, file}).has_value();
}

pid_t PulseTestServer::startPlaying(const std::string& file, const std::string& sink, const std::string& appName,
                                   const std::string& iconName) {
    std::vector<std::string> argv{"paplay", "--server=" + address_, "-d", sink,
                                  "--property=application.name=" + appName};
    if (!iconName.empty()) argv.push_back("--property=application.icon_name=" + iconName);
    argv.push_back(file);
    // Not waited for here; the caller reaps the process with waitPlayed().
    return spawn(argv, false).pid;
}

bool PulseTestServer::waitPlayed(pid_t pid) {
    int status = 0;
    // waitpid reaps the process, so a second call for the same pid returns false.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int PulseTestServer::sinkInputOf(const std::string& appName) const {
    auto listing = pactl({"list", "sink-inputs"});
    if (!listing) return -1;
    std::istringstream lines(*listing);
    std::string line;
    int current = -1;
    const std::string wanted = "application.name = \"" + appName + "\"";
    while (std::getline(lines, line)) {
        // "Sink Input #" is 12 characters, so atoi reads the index after it, e.g. "Sink Input #7"
        // gives 7; properties listed below a header belong to that input.
        if (line.rfind("Sink Input #", 0) == 0) current = std::atoi(line.c_str() + 12);
        if (line.find(wanted) != std::string::npos) return current;
    }
    return -1;
}

std::vector<std::string> PulseTestServer::recordedSources() const {
    std::vector<std::string> names;
    auto sources = pactl({"list", "short", "sources"});
    auto outputs = pactl({"list", "short", "source-outputs"});
    if (!sources || !outputs) return names;
    std::istringstream outLines(*outputs);
    std::string line;
    while (std::getline(outLines, line)) {
        std::istringstream fields(line);
        std::string index, source;
        // In the short listing the first column is the output's index and the second is the index
        // of the source it records from.
        if (!(fields >> index >> source)) continue;
        std::istringstream srcLines(*sources);
        std::string srcLine;
        while (std::getline(srcLines, srcLine)) {
            std::istringstream f(srcLine);
            std::string i, name;
            // Each output scans the whole sources listing, so a source recorded by two clients is
            // named twice.
            if (f >> i >> name && i == source) names.push_back(name);
        }
    }
    return names;
}

}  // namespace quelm
