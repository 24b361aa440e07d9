// Runs a session into the folder given as argv[1] until its audio and its first
// caption line are written (two seconds after the line landed), reports it, then
// waits to be killed: what a crash mid-session leaves behind.
#include "app/AppModel.h"
#include "engine/ManualScheduler.h"
#include "tests/app/RecordingCrashPattern.h"
#include "tests/fakes/FakeAudioSource.h"
#include "tests/fakes/FakeHttpClient.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace quelm;
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    ManualScheduler scheduler;
    FakeHttpClient http(scheduler);
    auto mic = std::make_unique<FakeAudioSource>(48000);
    FakeAudioSource* tap = mic.get();
    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.http = &http;
    env.systemTap = std::make_unique<FakeAudioSource>(48000);
    env.micTap = std::move(mic);
    env.settings = std::make_shared<QSettings>(QString::fromLocal8Bit(argv[1]) + "/settings.ini", QSettings::IniFormat);
    env.sessionsDir = QString::fromLocal8Bit(argv[1]);
    env.clock = [] { return QDateTime(QDate(2026, 12, 11), QTime(21, 5)); };
    AppModel model(std::move(env));
    model.setInputSource(InputSource::mic);
    model.start();
    scheduler.runUntilIdle();
    tap->succeed();
    scheduler.runUntilIdle();
    for (int i = 0; i < crashChunks; ++i) tap->deliver(crashChunk(i));
    scheduler.advance(5.0);  // the window step sends what was heard
    http.respondNext(FakeHttpClient::ok(R"({"pairs": [{"src": "Bom dia a todos.", "dst": "Good morning, everyone."}]})"));
    scheduler.runUntilIdle();
    scheduler.advance(AppModel::transcriptDelaySeconds);
    model.waitForFiles();
    std::printf("written %s\n", model.sessionName().toUtf8().constData());
    std::fflush(stdout);
    for (;;) pause();
}
