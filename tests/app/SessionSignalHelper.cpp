// A session on the real main loop with the real engine, ended from outside the
// way the desktop app ends one: argv[2] "signal" waits for SIGTERM, SIGINT or
// SIGHUP; "quit" quits the program itself. A microphone of its own delivers a
// loud tone, and a service of its own answers every request after a moment, so
// the answer to what the engine still holds lands while the session finishes.
// Prints "listening <name>" once the audio is delivered, "ended <status>" at the end.
#include "app/AppModel.h"
#include "app/OrderlyQuit.h"
#include "app/QtScheduler.h"
#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QSettings>

#include <cmath>
#include <cstdio>

namespace quelm {
namespace {

class ToneSource final : public AudioSource {
public:
    int sampleRate() const override { return 16000; }
    void start(std::function<void(std::string error)> done) override { done({}); }
    void stop() override {}
    void deliver(int index) {
        std::string pcm;
        for (int i = 0; i < 1600; ++i) {
            const auto s = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * (index * 1600 + i) / 16000.0));
            pcm.push_back(static_cast<char>(s & 0xff));
            pcm.push_back(static_cast<char>((s >> 8) & 0xff));
        }
        if (onPCM) onPCM(pcm);
    }
};

class AnsweringService final : public HttpClient {
public:
    explicit AnsweringService(Scheduler& scheduler) : scheduler_(scheduler) {}
    std::uint64_t send(HttpRequest, Completion completion) override {
        timers_.push_back(scheduler_.after(0.3, [completion = std::move(completion)] {
            HttpResponse answer;
            answer.status = 200;
            answer.body = R"({"pairs": [{"src": "Bom dia a todos.", "dst": "Good morning, everyone."}]})";
            completion(std::move(answer));
        }));
        return timers_.size();
    }
    void cancel(std::uint64_t id) override {
        if (id >= 1 && id <= timers_.size()) timers_[id - 1].invalidate();
    }

private:
    Scheduler& scheduler_;
    std::vector<TimerHandle> timers_;
};

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    using namespace quelm;
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool quitItself = QByteArray(argv[2]) == "quit";
    QtScheduler scheduler;
    AnsweringService service(scheduler);
    auto mic = std::make_unique<ToneSource>();
    ToneSource* tone = mic.get();
    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.http = &service;
    env.systemTap = std::make_unique<ToneSource>();
    env.micTap = std::move(mic);
    env.settings = std::make_shared<QSettings>(folder + "/settings.ini", QSettings::IniFormat);
    env.sessionsDir = folder + "/Quelm";
    env.clock = [] { return QDateTime(QDate(2026, 12, 11), QTime(21, 5)); };
    AppModel model(std::move(env));
    model.setInputSource(InputSource::mic);

    // As the desktop app wires them.
    TerminationSignals termination;
    OrderlyQuit orderly(model, [] { QCoreApplication::quit(); });
    QObject::connect(&termination, &TerminationSignals::received, &orderly, &OrderlyQuit::request);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &orderly, &OrderlyQuit::finishBeforeReturning);

    QObject::connect(&model, &AppModel::runningChanged, &app, [&] {
        if (!model.running()) return;
        for (int i = 0; i < 30; ++i) tone->deliver(i);  // 3 s, less than a window step
        model.waitForFiles();
        std::printf("listening %s\n", model.sessionName().toUtf8().constData());
        std::fflush(stdout);
        if (quitItself) scheduler.post([] { QCoreApplication::quit(); });
    });
    QObject::connect(&model, &AppModel::sessionEnded, &app, [&] {
        std::printf("ended %s\n", model.status().toUtf8().constData());
        std::fflush(stdout);
    });
    model.start();
    return app.exec();
}
