/*
 * Times three jobs over saved sessions: listing a folder of sessions, computing a title for each
 * listed session, and turning a four-hour session into subtitle text. folderOf builds a temporary
 * folder per session count and keeps it, so benchmarks that share a count share the files.
 * ListSessions and TitleEveryRow each build a SavedSessionStore over such a folder; TitleEveryRow
 * lists once, outside the timed loop, so only titles are timed. main creates the QCoreApplication
 * before any benchmark runs and keeps it until the benchmarks end.
 */
#include "sessions/SavedSessionStore.h"
#include "sessions/SessionTitle.h"
#include "sessions/SubtitleExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quelm;

namespace {

// A folder of `sessions` sessions (a recording and a transcript each) and some clutter.
QTemporaryDir& folderOf(int sessions) {
    // Static, so each folder lives until the program exits and is built only on the first request
    // for its count.
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[sessions];
    if (dir) return *dir;
    dir = std::make_unique<QTemporaryDir>();
    QDateTime start = QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00"), Qt::ISODate);
    for (int i = 0; i < sessions; ++i) {
        // Each session starts one hour after the previous, formatted to the minute, so every base
        // name is distinct.
        const QString base = QStringLiteral("quelm-pt-BR-en-") + start.addSecs(i * 3600).toString("yyyy-MM-dd_HH-mm");
        for (const char* ext : {".caf", ".txt"}) {
            QFile f(dir->filePath(base + ext));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        // Every tenth session (0, 10, 20, …) also gets an empty .times.json: 100 of 1000.
        if (i % 10 == 0) QFile(dir->filePath(base + ".times.json")).open(QIODevice::WriteOnly);
    }
    return *dir;
}

// The first function turns a code into its upper case; the second accepts only en, pt and pt-BR.
const LanguageNames kNames{[](const QString& c) { return c.toUpper(); },
                           [](const QString& c) { return c == "en" || c == "pt" || c == "pt-BR"; }};

void ListSessions(benchmark::State& state) {
    QTemporaryDir& dir = folderOf(int(state.range(0)));
    SavedSessionStore store(dir.path(), kNames, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(store.listSessions());
    // Items are iterations times sessions, so the reported rate is sessions listed per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListSessions)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void TitleEveryRow(benchmark::State& state) {
    QTemporaryDir& dir = folderOf(1000);
    SavedSessionStore store(dir.path(), kNames, nullptr);
    const auto sessions = store.listSessions();
    for (auto _ : state)
        for (const SavedSession& s : sessions) benchmark::DoNotOptimize(store.sessionTitle(s));
    state.SetItemsProcessed(state.iterations() * qint64(sessions.size()));
}
BENCHMARK(TitleEveryRow)->Unit(benchmark::kMillisecond);

// A four-hour session: a line every three seconds.
void ExportFourHours(benchmark::State& state) {
    std::vector<TimedLine> lines;
    // 4 × 3600 / 3 = 4800 lines, starting at 0, 3, 6 … seconds.
    for (int i = 0; i < 4 * 3600 / 3; ++i)
        lines.push_back({QStringLiteral("Vamos começar pelo orçamento do próximo trimestre."),
                         QStringLiteral("Let's begin with next quarter's budget."), i * 3.0, std::nullopt});
    // Argument 0 selects SRT; any other value selects WebVTT.
    const auto format = state.range(0) == 0 ? SubtitleExport::Format::srt : SubtitleExport::Format::vtt;
    for (auto _ : state) benchmark::DoNotOptimize(SubtitleExport::text(format, lines));
    state.SetItemsProcessed(state.iterations() * qint64(lines.size()));
}
BENCHMARK(ExportFourHours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
