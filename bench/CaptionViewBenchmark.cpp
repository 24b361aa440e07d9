// The caption view of the running app, with the real model, window and views: the time
// from a line arriving to the view having laid it out and followed it, with 0, 1,000 and
// 10,000 lines already there (a four-hour session shows a few thousand), and the memory
// the process holds after 10,000 lines. Runs on Qt's offscreen platform.
#include "tests/ui/AppRig.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <benchmark/benchmark.h>

#include <chrono>

Q_IMPORT_QML_PLUGIN(QuelmPlugin)

namespace {

using namespace quelm;

// Resident memory of this process, in MB.
double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// A line as long as a spoken sentence, from one of two speakers.
void arrive(AppRig& rig, int n) {
    rig.engine().onPair("Frase número " + std::to_string(n) + ", dita com calma por quem fala agora.",
                        "Sentence number " + std::to_string(n) + ", said calmly by whoever is speaking now.",
                        1 + n % 2);
    rig.scheduler.runUntilIdle();
}

// Lets the view take the line in: bindings, layout, following, a frame.
void viewCatchesUp(AppRig& rig) {
    QCoreApplication::processEvents();
    QQuickTest::qWaitForPolish(rig.window(), 1000);
}

std::unique_ptr<AppRig> runningView(int lines) {
    auto rig = std::make_unique<AppRig>(AppRig::Options{.signedIn = true});
    rig->startListening();
    for (int i = 0; i < lines; ++i) {
        arrive(*rig, i);
        if (i % 500 == 0) viewCatchesUp(*rig);
    }
    viewCatchesUp(*rig);
    return rig;
}

void BM_AppendWithLinesOnScreen(benchmark::State& state) {
    auto rig = runningView(static_cast<int>(state.range(0)));
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        arrive(*rig, n++);
        viewCatchesUp(*rig);
    }
    state.counters["lines"] = static_cast<double>(rig->model().lines().size());
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_AppendWithLinesOnScreen)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(300)->Unit(benchmark::kMicrosecond);

// 10,000 lines, one after the other, each laid out before the next arrives.
void BM_TenThousandLines(benchmark::State& state) {
    const double before = residentMegabytes();
    for (auto _ : state) {
        auto rig = std::make_unique<AppRig>(AppRig::Options{.signedIn = true});
        rig->startListening();
        const auto start = std::chrono::steady_clock::now();
        double slowest = 0;
        for (int i = 0; i < 10000; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            arrive(*rig, i);
            viewCatchesUp(*rig);
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.counters["per_line_ms"] = total / 10000;
        state.counters["slowest_line_ms"] = slowest;
        state.counters["rss_MB"] = residentMegabytes();
        state.counters["rss_growth_MB"] = residentMegabytes() - before;
    }
}
BENCHMARK(BM_TenThousandLines)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
