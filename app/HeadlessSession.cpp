/*
 * Holds a terminal session for MacModel together with its own runHeadless. HeadlessSession follows
 * the model's signals: it prints each status and caption line, starts the optional duration timer
 * when listening first begins, lists the saved files when the session ends and emits finished
 * once. runHeadless parses the options, builds the environment from the system or file tap,
 * microphone tap, curl client and AAC encoder, and routes SIGINT and SIGTERM through a pipe into
 * interrupt. Settings are a throwaway copy of the saved "quelm.mac." keys.
 */
#include "HeadlessSession.h"

#include "AppIdentity.h"
#include "CurlHttpClient.h"
#include "FfmpegAacEncoder.h"
#include "FileInputSource.h"
#include "HeadlessOptions.h"
#include "LanguageTable.h"
#include "MicTap.h"
#include "QtScheduler.h"
#include "StatusTexts.h"
#include "SystemAudioTap.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quelm {

HeadlessSession::HeadlessSession(MacModel& model, Scheduler& scheduler, std::FILE* out, QObject* parent)
    : QObject(parent), model_(model), scheduler_(scheduler), out_(out) {
    connect(&model_, &MacModel::statusChanged, this, &HeadlessSession::onStatus);
    connect(&model_, &MacModel::lineAdded, this, &HeadlessSession::onLine);
    connect(&model_, &MacModel::runningChanged, this, &HeadlessSession::onRunning);
    connect(&model_, &MacModel::sessionEnded, this, &HeadlessSession::onEnded);
}

void HeadlessSession::print(const QString& text) {
    std::fputs(text.toUtf8().constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void HeadlessSession::begin(std::optional<double> durationSec) {
    durationSec_ = durationSec;
    begun_ = true;
    model_.start();
}

void HeadlessSession::onStatus() {
    print(QStringLiteral("-- ") + model_.status());
    // A status other than "starting…" before the session ever ran is a failed start.
    if (begun_ && !listened_ && !model_.running() && model_.status() != StatusTexts::starting()) finish(1);
}

void HeadlessSession::onLine(const MacLine& line) {
    QString text;
    // No "You: " marker and no lag here; a speaker tag appears only when the model reports several
    // speakers.
    if (line.speaker && model_.multiSpeaker()) text += QStringLiteral("(%1) ").arg(*line.speaker);
    text += line.dst;
    if (!line.src.isEmpty()) text += QStringLiteral("  ⟵  ") + line.src;
    print(text);
}

void HeadlessSession::onRunning() {
    if (!model_.running() || listened_) return;
    listened_ = true;
    if (durationSec_)
        durationTimer_ = scheduler_.after(*durationSec_, [this] { model_.stop(); });
}

// Before the session runs, an interrupt gives up with 130; while running it stops, while finishing
// it cuts the finishing short, and after finish it does nothing.
void HeadlessSession::interrupt() {
    if (done_) return;
    if (model_.finishing()) {
        model_.finishNow();
    } else if (model_.running()) {
        model_.stop();
    } else {
        finish(130);
    }
}

// If the model is not running yet, a zero duration stops it as soon as onRunning sees it start.
void HeadlessSession::sourceEnded() {
    // The report may overtake the start's completion; stop once listening.
    if (model_.running())
        model_.stop();
    else
        durationSec_ = 0.0;
}

void HeadlessSession::onEnded() {
    durationTimer_.invalidate();
    const QString base = model_.sessionsFolder() + u'/' + model_.sessionName();
    for (const QString& ext : {QStringLiteral(".caf"), QStringLiteral(".txt")})
        if (QFile::exists(base + ext)) print(QStringLiteral("-- saved ") + base + ext);
    // Exit code 1 when the status says capture stopped, 0 otherwise.
    finish(model_.status().startsWith(StatusTexts::captureStoppedPrefix()) ? 1 : 0);
}

void HeadlessSession::finish(int code) {
    if (done_) return;
    done_ = true;
    emit finished(code);
}

}  // namespace quelm

namespace quelm {

namespace {

// Read and write ends of the signal pipe; -1 until pipe2 succeeds, and the handler is installed
// only after that.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Nothing else is safe inside a signal handler; the event loop reads the pipe.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// The saved settings, copied so that this run's flags do not change them.
std::shared_ptr<QSettings> settingsForThisRun(const QString& folder) {
    QSettings saved;
    auto copy = std::make_shared<QSettings>(folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    // Only keys under "quelm.mac." are copied; the copy lives in the given folder, the run's
    // temporary directory.
    for (const QString& key : saved.allKeys())
        if (key.startsWith(QLatin1String("quelm.mac."))) copy->setValue(key, saved.value(key));
    return copy;
}

}  // namespace

int runHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppIdentity::apply();
    QString error;
    const HeadlessOptions options = HeadlessOptions::parse(app.arguments().mid(1), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quelm: %s\n%s\n", qPrintable(error), qPrintable(HeadlessOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::printf("%s\n", qPrintable(HeadlessOptions::usage()));
        return 0;
    }
    if (options.listLanguages) {
        std::printf("auto\tAuto-detect (source only)\n");
        for (const auto& language : LanguageTable::sorted())
            std::printf("%s\t%s\n", qPrintable(language.code), qPrintable(language.name));
        return 0;
    }

    QtScheduler scheduler;
    CurlHttpClient http(scheduler);
    QTemporaryDir scratch;
    HeadlessSession* session = nullptr;

    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.http = &http;
    // Without a file the system tap is the computer's audio; with one, the file takes the system
    // tap's place and reports its end through onEnded.
    if (options.file.isEmpty()) {
        env.systemTap = std::make_unique<SystemAudioTap>();
    } else {
        auto file = std::make_unique<FileInputSource>(options.file.toStdString(), options.fileSpeed);
        file->onEnded = [&scheduler, &session] {
            // onEnded may come from any thread; the post brings it onto the scheduler, and session
            // is null outside the run.
            scheduler.post([&session] {
                if (session) session->sourceEnded();
            });
        };
        env.systemTap = std::move(file);
    }
    env.micTap = std::make_unique<MicTap>();
    env.settings = settingsForThisRun(scratch.path());
    env.encoder = std::make_shared<FfmpegAacEncoder>();
    MacModel model(std::move(env));

    // A file always listens as the system input, overriding --input.
    if (!options.file.isEmpty())
        model.setInputSource(InputSource::system);
    else if (options.input)
        model.setInputSource(*options.input);
    if (options.source) model.setSourceLang(*options.source);
    if (options.target) model.setTargetLang(*options.target);

    HeadlessSession run(model, scheduler, stdout);
    session = &run;
    int exitCode = 0;
    QObject::connect(&run, &HeadlessSession::finished, &app, [&](int code) {
        exitCode = code;
        app.exit(code);
    });

    // O_NONBLOCK keeps the handler's write from blocking when the pipe is full and lets the drain
    // loop stop when it is empty; O_CLOEXEC keeps the pipe out of child processes. If pipe2 fails,
    // no handler is installed and SIGINT and SIGTERM keep their default action of ending the
    // process.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &run, [&run] {
            char buffer[16];
            // All pending bytes are drained, so several signals in a row lead to one interrupt per
            // wake-up.
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            run.interrupt();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls cut short by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    std::printf("-- %s → %s, %s\n", qPrintable(model.languageName(model.sourceLang())),
                qPrintable(model.languageName(model.targetLang())),
                qPrintable(options.file.isEmpty() ? model.inputSourceText() : QStringLiteral("file ") + options.file));
    std::fflush(stdout);
    // Posted so that begin runs once the event loop has started; here no sign-in is awaited.
    scheduler.post([&run, &options] { run.begin(options.durationSec); });
    app.exec();
    session = nullptr;
    return exitCode;
}

}  // namespace quelm
