#include "tests/engine/TestSignals.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

extern char** environ;

namespace quelm::signals {

namespace {

std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

std::size_t count(double seconds) { return static_cast<std::size_t>(std::lround(seconds * rate)); }

// Linear interpolation is plenty for level and voicing tests.
Samples resample(const std::vector<float>& in, int from) {
    Samples out;
    if (in.empty()) return out;
    const double step = double(from) / rate;
    const auto n = static_cast<std::size_t>(double(in.size() - 1) / step) + 1;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        double pos = k * step;
        auto i = static_cast<std::size_t>(pos);
        double frac = pos - double(i);
        double a = in[i];
        double b = i + 1 < in.size() ? in[i + 1] : a;
        out.push_back(clamp16((a + (b - a) * frac) * 32767.0));
    }
    return out;
}

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Samples silence(double seconds) { return Samples(count(seconds), 0); }

Samples tone(double seconds, double rms, double hz) {
    Samples s(count(seconds));
    const double a = rms * std::sqrt(2.0);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = clamp16(a * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

Samples noise(double seconds, double rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0.0, rms);
    Samples s(count(seconds));
    for (auto& v : s) v = clamp16(nd(rng));
    return s;
}

Samples square(double seconds, double a) {
    Samples s(count(seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = clamp16(i % 2 ? -a : a);
    return s;
}

double rmsOf(const Samples& s) {
    if (s.empty()) return 0;
    double sum = 0;
    for (auto v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

Samples scaledTo(const Samples& s, double rms) {
    const double g = rms / std::max(1e-9, rmsOf(s));
    Samples out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = clamp16(s[i] * g);
    return out;
}

Samples& operator+=(Samples& a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Samples mixed(const Samples& a, const Samples& b) {
    Samples out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = clamp16(double(a[i]) + (b.empty() ? 0 : b[i % b.size()]));
    return out;
}

std::string bytes(const Samples& s) {
    std::string out(s.size() * 2, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto u = static_cast<std::uint16_t>(s[i]);
        out[2 * i] = static_cast<char>(u & 0xFF);
        out[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return out;
}

Samples fromBytes(const std::string& pcm) {
    Samples s(pcm.size() / 2);
    const auto* b = reinterpret_cast<const unsigned char*>(pcm.data());
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    }
    return s;
}

std::optional<Samples> spoken(const std::string& text) {
    static std::mutex mutex;
    static std::map<std::string, Samples> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(text); it != made.end()) return it->second;

    std::string dir = (std::filesystem::temp_directory_path() / "quelm-speech-XXXXXX").string();
    if (!mkdtemp(dir.data())) return std::nullopt;
    const std::string wav = dir + "/speech.wav";
    std::optional<Samples> result;
    if (run({"espeak-ng", "-w", wav, text})) {
        SF_INFO info{};
        if (SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info)) {
            std::vector<float> all(static_cast<std::size_t>(info.frames) * info.channels);
            sf_readf_float(f, all.data(), info.frames);
            sf_close(f);
            std::vector<float> mono(static_cast<std::size_t>(info.frames));
            for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = all[i * info.channels];
            result = resample(mono, info.samplerate);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (result) made[text] = *result;
    return result;
}

}  // namespace quelm::signals
