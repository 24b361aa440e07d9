#pragma once

#include "app/AppModel.h"
#include "engine/Scheduler.h"

#include <QObject>

#include <cstdio>
#include <optional>

namespace quelm {

// A listening run from the terminal: starts the model, prints every
// status change and caption line as it lands, and reports when the run has
// ended and its files are written.
class HeadlessRun : public QObject {
    Q_OBJECT

public:
    HeadlessRun(AppModel& model, Scheduler& scheduler, std::FILE* out, QObject* parent = nullptr);

    // Presses Start; with a duration, presses Stop that long after listening began.
    void begin(std::optional<double> durationSec);
    // Ctrl-C: the first stops and waits for the last answers, the second ends the
    // finishing phase at once. Before listening has begun it gives up.
    void interrupt();
    // The source has nothing more to give (a file ended): stop as the user would.
    void sourceEnded();
    // Each caption line is followed by how long after its speech it landed.
    void setShowLag(bool show) { showLag_ = show; }

signals:
    // 0 after a normal stop, 1 when the run could not start or lost its audio,
    // 130 when interrupted before it began.
    void finished(int exitCode);

private:
    void print(const QString& text);
    void onStatus();
    void onLine(const CaptionLine& line);
    void onRunning();
    void onEnded();
    void finish(int code);

    AppModel& model_;
    Scheduler& scheduler_;
    std::FILE* out_;
    std::optional<double> durationSec_;
    TimerHandle durationTimer_;
    bool begun_ = false;
    bool listened_ = false;
    bool done_ = false;
    bool showLag_ = false;
};

// `quelm --headless` / `quelm listen`: the whole program for the terminal.
// Returns the process exit code.
int runHeadless(int argc, char** argv);

}  // namespace quelm
