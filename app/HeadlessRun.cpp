/*
 * Drives one terminal listening run through the model's signals: begin starts the model, every
 * status and caption line is printed and flushed, the first switch to running starts the optional
 * duration timer, and the end of the session lists the saved files and emits finished. interrupt
 * and sourceEnded act as Stop according to the phase, and finish lets finished be emitted only
 * once.
 */
#include "app/HeadlessRun.h"

#include "app/StatusTexts.h"

#include <QFile>

namespace quelm {

HeadlessRun::HeadlessRun(AppModel& model, Scheduler& scheduler, std::FILE* out, QObject* parent)
    : QObject(parent), model_(model), scheduler_(scheduler), out_(out) {
    connect(&model_, &AppModel::statusChanged, this, &HeadlessRun::onStatus);
    connect(&model_, &AppModel::lineAdded, this, &HeadlessRun::onLine);
    // A line already printed cannot be taken back: the terminal says which one is gone.
    connect(&model_, &AppModel::lineWithdrawn, this, [this](const CaptionLine& line) {
        print(QStringLiteral("-- withdrawn, the other side heard through the microphone: ") + line.src);
    });
    connect(&model_, &AppModel::runningChanged, this, &HeadlessRun::onRunning);
    connect(&model_, &AppModel::sessionEnded, this, &HeadlessRun::onEnded);
}

void HeadlessRun::print(const QString& text) {
    std::fputs(text.toUtf8().constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void HeadlessRun::begin(std::optional<double> durationSec) {
    durationSec_ = durationSec;
    begun_ = true;
    model_.start();
}

void HeadlessRun::onStatus() {
    print(QStringLiteral("-- ") + model_.status());
    // A status other than "starting…" before the run ever started is a failed start.
    if (begun_ && !listened_ && !model_.running() && model_.status() != StatusTexts::starting()) finish(1);
}

void HeadlessRun::onLine(const CaptionLine& line) {
    QString text;
    if (line.mine)
        text += QStringLiteral("You: ");
    else if (line.speaker && model_.multiSpeaker()) text += QStringLiteral("(%1) ").arg(*line.speaker);
    text += line.dst;
    if (!line.src.isEmpty()) text += QStringLiteral("  ⟵  ") + line.src;
    if (showLag_) {
        const auto lag = model_.lastLineLag();
        // One decimal: a lag of 2.04 seconds prints as "(lag 2.0 s)".
        text += lag ? QStringLiteral("  (lag %1 s)").arg(*lag, 0, 'f', 1) : QStringLiteral("  (lag unknown)");
    }
    print(text);
}

// Only the first switch to running counts, so the duration is measured from when listening began,
// not from begin.
void HeadlessRun::onRunning() {
    if (!model_.running() || listened_) return;
    listened_ = true;
    if (durationSec_)
        durationTimer_ = scheduler_.after(*durationSec_, [this] { model_.stop(); });
}

void HeadlessRun::interrupt() {
    if (done_) return;
    if (model_.finishing()) {
        model_.finishNow();
    } else if (model_.running()) {
        model_.stop();
    } else {
        // 130 is the shell's usual code for a run ended by Ctrl-C.
        finish(130);
    }
}

// Before listening, a zero duration makes onRunning schedule a stop right after the start
// completes.
void HeadlessRun::sourceEnded() {
    // The report may overtake the start's completion; stop once listening.
    if (model_.running())
        model_.stop();
    else
        durationSec_ = 0.0;
}

void HeadlessRun::onEnded() {
    // Cancelled so a pending duration stop cannot reach the model after the session ended.
    durationTimer_.invalidate();
    const QString base = model_.sessionsFolder() + u'/' + model_.sessionName();
    for (const QString& ext : {QStringLiteral(".caf"), QStringLiteral(".txt")})
        if (QFile::exists(base + ext)) print(QStringLiteral("-- saved ") + base + ext);
    // A status beginning with the capture-stopped text means the audio was lost, which exits with
    // 1.
    finish(model_.status().startsWith(StatusTexts::captureStoppedPrefix()) ? 1 : 0);
}

void HeadlessRun::finish(int code) {
    if (done_) return;
    done_ = true;
    emit finished(code);
}

}  // namespace quelm

