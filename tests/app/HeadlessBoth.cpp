// A call on a private PulseAudio server: one voice plays into this computer's
// output, another into a second null sink whose monitor is the microphone, and
// the first voice reaches the microphone too, later and quieter (loudspeakers).
// quelm-headless --input both, with the simulated service on 127.0.0.1 hearing
// each side's requests against that side's recording.
#include "tests/app/ModelFixture.h"
#include "audio/EchoCanceller.h"
#include "sim/SimService.h"
#include "sim/Timeline.h"
#include "tests/support/PulseTestServer.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>

namespace quelm {
namespace {

// A spoken sentence and the translation that the simulated service answers for it.
struct Sentence {
    const char* src;
    const char* dst;
};
// The other side of the call, and the user.
const Sentence kThem[] = {
    {"Good morning everyone, and thank you all for coming to the meeting today.",
     "Bom dia a todos, e obrigado a todos por virem à reunião de hoje."},
    {"We will talk about the plans for the next week and the weather.",
     "Vamos falar sobre os planos para a próxima semana e sobre o tempo."},
};
const Sentence kYou[] = {
    {"Thank you, I am happy to be here with all of you.", "Obrigado, estou feliz por estar aqui com todos vocês."},
};
// Used both to mix the echo into mic.wav and to shift the echo's entries in the microphone
// timeline, so the two always agree.
constexpr double kEchoDelay = 0.15;
constexpr double kEchoGain = 0.3;

// True only when the program starts, finishes within 60 s and exits normally with code 0.
bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Frames divided by sample rate. A file that will not open, or one with no valid rate, gives 0.
double seconds(const QString& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
    if (f) sf_close(f);
    return f && info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

// Mono 48 kHz samples of a sound file.
std::vector<short> samples48k(const QString& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
    // A file that cannot be opened gives an empty vector, which the test then asserts against.
    if (!f) return {};
    std::vector<short> out(static_cast<std::size_t>(info.frames));
    sf_read_short(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

// Polls standard output in 200 ms waits until the predicate holds, guardMs passes or the process
// exits. The final read picks up output written just before exit, and the result is the predicate
// applied to everything collected.
bool readUntil(QProcess& p, QByteArray& out, const std::function<bool(const QByteArray&)>& pred, int guardMs) {
    QElapsedTimer guard;
    guard.start();
    while (!pred(out) && guard.elapsed() < guardMs) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning) break;
    }
    out += p.readAllStandardOutput();
    return pred(out);
}

// Writes the timeline as JSON beside the recording and loads a simulated service answering from
// that recording. Failure is only an EXPECT here, so callers must check for null.
std::shared_ptr<sim::SimService> simulated(const QTemporaryDir& dir, const QString& name, const QString& recording,
                                           const sim::Timeline& timeline) {
    const std::string path = dir.filePath(name + ".json").toStdString();
    std::ofstream(path) << timeline.toJson();
    std::string error;
    auto service = sim::loadSimService(path, recording.toStdString(), std::nullopt, error);
    EXPECT_TRUE(service) << error;
    return service;
}

// Lowercases the text and turns everything except letters, digits and apostrophes into spaces.
// Comparisons therefore ignore punctuation and how the text was split into caption lines.
QStringList words(const QString& text) {
    QString plain = text.toLower();
    for (QChar& c : plain)
        if (!c.isLetterOrNumber() && c != u'\'') c = u' ';
    return plain.split(u' ', Qt::SkipEmptyParts);
}

class HeadlessBoth : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Their voice: a sentence, room for the user's answer, the second sentence.
        ASSERT_TRUE(runTool("espeak-ng", {"-s", "190", "-w", path("t1.wav"), QString::fromUtf8(kThem[0].src)}));
        ASSERT_TRUE(runTool("espeak-ng", {"-s", "190", "-w", path("t2.wav"), QString::fromUtf8(kThem[1].src)}));
        ASSERT_TRUE(runTool("espeak-ng", {"-v", "en+f3", "-s", "170", "-w", path("y1.wav"), QString::fromUtf8(kYou[0].src)}));
        for (const char* f : {"t1", "t2", "y1"})
            ASSERT_TRUE(runTool("sox", {path(QString(f) + ".wav"), "-r", "48000", "-c", "1", path(QString(f) + "-48.wav")}));
        t1 = seconds(path("t1-48.wav"));
        t2 = seconds(path("t2-48.wav"));
        y1 = seconds(path("y1-48.wav"));
        ASSERT_GT(t1, 1.0);
        ASSERT_GT(y1, 1.0);
        // For example, t1 = 4 s and y1 = 3 s give yourStart = 6.5 s, secondStart = 12 s and total
        // = 15 s plus t2.
        const double gap = 2.5;
        yourStart = t1 + gap;
        secondStart = yourStart + y1 + gap;
        total = secondStart + t2 + 3.0;
        const QString pad = QString::number(total, 'f', 3);
        // them.wav: t1 at 0, t2 at secondStart; you.wav: y1 at yourStart.
        ASSERT_TRUE(runTool("sox", {path("t1-48.wav"), path("t1-pad.wav"), "pad", "0", QString::number(secondStart - t1, 'f', 3)}));
        ASSERT_TRUE(runTool("sox", {path("t1-pad.wav"), path("t2-48.wav"), path("them-short.wav")}));
        ASSERT_TRUE(runTool("sox", {path("them-short.wav"), path("them.wav"), "pad", "0", "3"}));
        // Leading silence puts the user's sentence at yourStart, and trailing silence makes
        // you.wav last total seconds too.
        ASSERT_TRUE(runTool("sox", {path("y1-48.wav"), path("you.wav"), "pad", QString::number(yourStart, 'f', 3),
                                    QString::number(total - yourStart - y1, 'f', 3)}));
        // The microphone hears the user and, through the room, their voice later and quieter.
        ASSERT_TRUE(runTool("sox", {path("them.wav"), path("echo.wav"), "pad", QString::number(kEchoDelay, 'f', 3), "0",
                                    "vol", QString::number(kEchoGain)}));
        // sox -m mixes the user with the echo. Trimming to total drops the extra kEchoDelay at the
        // end, so mic.wav matches them.wav in length.
        ASSERT_TRUE(runTool("sox", {"-m", path("you.wav"), path("echo.wav"), path("mic.wav"), "trim", "0", pad}));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    double t1 = 0, t2 = 0, y1 = 0, yourStart = 0, secondStart = 0, total = 0;
};

// How much of their voice the canceller takes out of the microphone, measured on
// the stretches where the microphone hears nothing else.
TEST_F(HeadlessBoth, TheCancellerTakesMostOfTheirVoiceOutOfTheMicrophone) {
    const std::vector<short> them = samples48k(path("them.wav"));
    const std::vector<short> mic = samples48k(path("mic.wav"));
    ASSERT_FALSE(them.empty());
    auto canceller = EchoCanceller::create(48000, 48000);
    // This second instance never gets far-end audio, so its output is the microphone with no echo
    // removed, the baseline for the comparison.
    auto reference = EchoCanceller::create(48000, 48000);
    ASSERT_TRUE(canceller && reference);
    std::string in, out;
    // 960 samples is 20 ms at 48 kHz, and each chunk of their voice is fed before the matching
    // microphone chunk.
    const std::size_t chunk = 960;
    for (std::size_t at = 0; at + chunk <= std::min(them.size(), mic.size()); at += chunk) {
        canceller->far(std::string_view(reinterpret_cast<const char*>(them.data() + at), chunk * 2));
        const std::string_view near(reinterpret_cast<const char*>(mic.data() + at), chunk * 2);
        out += canceller->near(near);
        in += reference->near(near);
    }
    // The second sentence: the canceller has had the first to find the delay.
    auto power = [](const std::string& pcm, double from, double to) {
        double sum = 0;
        std::size_t n = 0;
        for (auto i = static_cast<std::size_t>(from * EchoCanceller::rate) * 2;
             i + 1 < pcm.size() && i < static_cast<std::size_t>(to * EchoCanceller::rate) * 2; i += 2, ++n) {
            const double v = static_cast<short>(static_cast<std::uint8_t>(pcm[i]) | (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
            sum += v * v;
        }
        return n ? sum / static_cast<double>(n) : 0.0;
    };
    // A power ratio of 100 is 20 dB, so more than 10 dB means less than a tenth of the echo power
    // remains. The max with 1 avoids dividing by zero on silent output.
    const double removedDb = 10 * std::log10(power(in, secondStart, secondStart + t2) /
                                             std::max(1.0, power(out, secondStart, secondStart + t2)));
    std::printf("echo removed from their second sentence: %.1f dB (delay found: %d ms)\n", removedDb,
                canceller->delayMs().value_or(-1));
    EXPECT_GT(removedDb, 10.0);
    // The user's own sentence goes through.
    const double keptDb = 10 * std::log10(power(out, yourStart, yourStart + y1) / power(in, yourStart, yourStart + y1));
    std::printf("the user's sentence kept at %.1f dB\n", keptDb);
    EXPECT_GT(keptDb, -6.0);
}

TEST_F(HeadlessBoth, CaptionsEverySentenceOfBothSidesOnceAndMarksTheUsers) {
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    // Whatever plays into micsink reaches its monitor, and remapped as the mono 48 kHz default
    // source callmic, the program hears it as the microphone.
    ASSERT_GE(pulse.addSink("micsink"), 0);
    ASSERT_GE(pulse.loadModule("module-remap-source", {"master=micsink.monitor", "source_name=callmic", "rate=48000",
                                                        "channels=1", "channel_map=mono"}),
              0);
    ASSERT_TRUE(pulse.setDefaultSource("callmic"));

    sim::Timeline theirs;
    theirs.entries.push_back({0.0, t1, kThem[0].src, kThem[0].dst, std::nullopt, {}});
    theirs.entries.push_back({secondStart, secondStart + t2, kThem[1].src, kThem[1].dst, std::nullopt, {}});
    // What the microphone hears: the user, and their voice again where the echo lies.
    sim::Timeline mine;
    // The microphone timeline holds the user's sentence and both of their sentences again, shifted
    // by the echo delay.
    mine.entries.push_back({kEchoDelay, kEchoDelay + t1, kThem[0].src, kThem[0].dst, std::nullopt, {}});
    mine.entries.push_back({yourStart, yourStart + y1, kYou[0].src, kYou[0].dst, std::nullopt, {}});
    mine.entries.push_back({secondStart + kEchoDelay, secondStart + kEchoDelay + t2, kThem[1].src, kThem[1].dst,
                            std::nullopt, {}});
    auto system = simulated(dir, "theirs", path("them.wav"), theirs);
    auto microphone = simulated(dir, "mine", path("mic.wav"), mine);
    ASSERT_TRUE(system && microphone);

    test::TestHttpServer service;
    // The handler is copied by value, and a mutex cannot be copied, so a shared one serialises the
    // two services' answers.
    auto lock = std::make_shared<std::mutex>();
    const auto began = std::chrono::steady_clock::now();
    service.handle("POST", "/api/listen-translate", [=](const httplib::Request& req, httplib::Response& res) {
        sim::RequestParts parts{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) parts.headers.emplace_back(k, v);
        // Sentences come from this computer's audio, windows from the microphone.
        const bool utterance = req.target.find("mode=utterance") != std::string::npos;
        std::lock_guard guard(*lock);
        const auto answer = (utterance ? system : microphone)
                                ->answer(parts, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    });
    service.start();

    const QString sessions = path("sessions");
    // The child talks to the test server, writes sessions into the temporary folder and keeps
    // home, config and data there too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELM_SERVICE_URL", QString::fromStdString(service.url()));
    env.insert("QUELM_SESSIONS_DIR", sessions);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess headless;
    headless.setProcessEnvironment(env);
    headless.start(QStringLiteral(QUELM_HEADLESS), {"--headless", "--input", "both", "--source", "en", "--target", "pt"});
    ASSERT_TRUE(headless.waitForStarted());
    QByteArray out;
    // Audio plays only after the program reports that it is listening to both sources, within 20
    // s.
    ASSERT_TRUE(readUntil(headless, out, [](const QByteArray& o) { return o.contains("-- listening to this computer's audio and the microphone"); },
                          20000))
        << out.constData() << headless.readAllStandardError().constData();

    // Both sides play at once, as the call would be heard.
    const pid_t mic = pulse.startPlaying(path("mic.wav").toStdString(), "micsink", "call-mic");
    ASSERT_TRUE(pulse.play(path("them.wav").toStdString(), "loopsink"));
    EXPECT_TRUE(PulseTestServer::waitPlayed(mic));
    // What listening to both cost the process so far (user and system CPU from /proc).
    if (std::ifstream stat("/proc/" + std::to_string(headless.processId()) + "/stat"); stat) {
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (f.size() > 13) {
            const double cpu = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
            // CPU seconds scaled to an hour of audio: for example 1.5 s over 30 s is 180 s per
            // hour.
            std::printf("quelm-headless --input both: %.2f s CPU over %.1f s of audio (%.0f s per listening hour)\n", cpu,
                        total, cpu / total * 3600);
        }
    }
    // After terminate the program still writes its output, ending with a line that names the .txt
    // transcript. That line is awaited for up to 40 s.
    headless.terminate();
    ASSERT_TRUE(readUntil(headless, out, [](const QByteArray& o) { return o.contains(".txt\n"); }, 40000))
        << out.constData();
    ASSERT_TRUE(headless.waitForFinished(30000));
    EXPECT_EQ(headless.exitCode(), 0) << out.constData();

    QStringList theirsHeard, yoursHeard;
    const QByteArray withdrawn = "-- withdrawn, the other side heard through the microphone: ";
    for (const QByteArray& line : out.split('\n')) {
        // An echo's line that landed before their own is taken back when theirs lands.
        if (line.startsWith(withdrawn)) {
            // The withdrawn text must match a line already counted as the user's.
            EXPECT_TRUE(yoursHeard.removeOne(QString::fromUtf8(line.mid(withdrawn.size())))) << line.constData();
            continue;
        }
        if (line.isEmpty() || line.startsWith("-- ")) continue;
        const QString text = QString::fromUtf8(line);
        // Each caption line reads translation, then the five-character separator, then the heard
        // text, which is what gets collected.
        const qsizetype arrow = text.indexOf(QStringLiteral("  ⟵  "));
        ASSERT_GE(arrow, 0) << line.constData();
        (text.startsWith(QStringLiteral("You: ")) ? yoursHeard : theirsHeard) << text.mid(arrow + 5);
    }
    // Every sentence once, the user's marked, none of theirs twice (nor as the user's).
    EXPECT_EQ(words(theirsHeard.join(u' ')), words(QString::fromUtf8(kThem[0].src) + u' ' + kThem[1].src))
        << out.constData();
    EXPECT_EQ(words(yoursHeard.join(u' ')), words(QString::fromUtf8(kYou[0].src))) << out.constData();

    // One recording of two channels, their voice first.
    const QStringList cafs = QDir(sessions).entryList({"*.caf"}, QDir::Files);
    ASSERT_EQ(cafs.size(), 1);
    // Listening to both sources leaves a single two-channel recording whose name ends in
    // -both.caf.
    EXPECT_TRUE(cafs[0].endsWith("-both.caf")) << cafs[0].toStdString();
    const CafContents caf = readCaf(QDir(sessions).filePath(cafs[0]));
    EXPECT_EQ(caf.channels, 2);
}

}  // namespace
}  // namespace quelm
