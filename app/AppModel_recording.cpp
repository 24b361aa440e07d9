// The session's files: the recording, the transcript and the timing file, all
// written on the record queue.
#include "app/AppModel.h"

#include "app/DispatchQueue.h"
#include "app/SessionFiles.h"
#include "app/SessionWriter.h"
#include "app/SideInterleaver.h"
#include "app/StatusTexts.h"
#include "sessions/SessionTimes.h"
#include "sessions/SessionTitle.h"

namespace quelm {

namespace {

// Builds one TimedLine per caption line, pairing its heard text and translation with the time at
// the same index. A line with no time gets 0.0: with 3 lines and 2 times, the third line is at
// 0.0.
QByteArray timingFile(const std::vector<CaptionLine>& lines, const std::vector<double>& times) {
    std::vector<TimedLine> timed;
    timed.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        timed.push_back(TimedLine{SessionFiles::heardText(lines[i]), lines[i].dst, i < times.size() ? times[i] : 0.0, std::nullopt});
    return SessionTimes::encode(timed);
}

}  // namespace

// The live writer gives the name. The problem is the live writer's, or else the first earlier
// writer's that has one. Texts count as pending when any writer still holds some. With no live
// writer, the name and problem come only from earlier writers, so both may stay empty.
AppModel::FileReport AppModel::RecordState::current() const {
    FileReport now;
    now.serial = serial;
    if (files) {
        now.name = files->name();
        now.problem = files->problem();
        now.textsPending = files->textsPending();
    }
    for (const auto& part : earlier) {
        if (!now.problem) now.problem = part->problem();
        now.textsPending = now.textsPending || part->textsPending();
    }
    return now;
}

// Only a change in one of the four fields reaches the callback, so a stream of audio chunks does
// not repeat the same report. `reported` is updated before the call.
void AppModel::RecordState::reportIfChanged() {
    FileReport now = current();
    if (now.serial == reported.serial && now.name == reported.name && now.problem == reported.problem &&
        now.textsPending == reported.textsPending)
        return;
    reported = now;
    if (report) report(std::move(now));
}

// Earlier writers are retried first and dropped once their flushTexts returns true. The live
// writer gets fresh texts when there are lines; otherwise it only retries what it still holds.
// `times` is dereferenced whenever `lines` is non-empty, so it must be non-null then.
void AppModel::RecordState::flushTexts(const std::vector<CaptionLine>* lines, const std::vector<double>* times) {
    std::erase_if(earlier, [](const auto& part) { return part->flushTexts(); });
    if (!files) return;
    if (lines && !lines->empty())
        files->setTexts(SessionFiles::transcriptText(*lines).toUtf8(), timingFile(*lines, *times));
    else
        files->flushTexts();
}

// In a two-sided session, the frames the interleaver still holds are written before the file
// closes. Resetting `sides` makes later appendSide calls return early.
void AppModel::RecordState::closeRecording() {
    if (!files) return;
    if (sides) files->append(sides->flush());
    sides.reset();
    files->closeRecording();
}

// Each session takes the next serial, so filesReported can tell a late report from an older
// writer. A positive microphone rate makes the file stereo (2 channels) and adds the interleaver.
void AppModel::beginRecording(int sampleRate, int micRate) {
    QString base = SessionFiles::baseName(sourceLang_, targetLang_, env_.clock());
    if (micRate > 0) base += bothSessionMark();
    const std::uint64_t serial = ++fileSerial_;
    // The writer is swapped on the queue, behind every chunk already queued for
    // the earlier file. The new one never takes an earlier session's name: a
    // second session in the same minute is "…-2".
    FileReport report;
    // sync blocks until the lambda has run, so `report` is filled before it is read below.
    recordQueue_->sync([record = record_, folder = sessionsDir_, base, sampleRate, micRate, serial, &report] {
        record->closeRecording();
        if (auto previous = std::move(record->files))
            if (previous->textsPending()) record->earlier.push_back(std::move(previous));
        record->serial = serial;
        record->files = std::make_unique<SessionWriter>(folder, base, sampleRate, micRate > 0 ? 2 : 1);
        if (micRate > 0) record->sides = std::make_unique<SideInterleaver>(sampleRate, micRate);
        report = record->current();
        // Marking this report as already sent keeps reportIfChanged from sending it again through
        // the callback, since the caller handles it directly.
        record->reported = report;
    });
    sessionName_ = report.name;
    recordingStart_ = env_.scheduler->now();
    // The start shows the status itself once the session is listening.
    filesReported(report, StatusUpdate::leaveToCaller);
}

// Only single-channel sessions append directly. With sides present, audio must go through
// appendSide to be interleaved. A change, such as a new write problem, is still reported.
void AppModel::appendRecording(RecordState& record, std::string_view data) {
    if (record.files && !record.sides) record.files->append(data);
    record.reportIfChanged();
}

void AppModel::appendSide(RecordState& record, std::string_view data, bool mic) {
    if (!record.files || !record.sides) return;
    // push returns the frames that are ready once interleaved; an empty result means nothing is
    // complete yet.
    const std::string frames = record.sides->push(mic, data);
    if (!frames.empty()) record.files->append(frames);
    record.reportIfChanged();
}

void AppModel::closeRecording() {
    // Waiting on the queue means every chunk queued before this call is written before the file
    // closes.
    recordQueue_->sync([record = record_] { record->closeRecording(); });
}

void AppModel::scheduleFileWrite() {
    // While a timer is pending, further requests join it, so many line changes within
    // transcriptDelaySeconds lead to one write.
    if (filesTimer_) return;
    filesTimer_ = env_.scheduler->after(transcriptDelaySeconds, [this] {
        // The timer is cleared before writing so that a pending retry can start a new one.
        filesTimer_.invalidate();
        writeFilesNow();
    });
}

void AppModel::writeFilesNow() {
    // The lines are copied here and turned into text on the queue: the main
    // thread never waits for the disk while a session runs.
    std::optional<std::vector<CaptionLine>> lines;
    std::vector<double> times;
    // Lines are copied only when they changed and exist. The flag is cleared at once, so lines
    // added after this copy mark the transcript unsaved again.
    if (linesUnsaved_ && !lines_.isEmpty()) {
        lines = lines_.lines();
        times = lineTimes_;
    }
    linesUnsaved_ = false;
    // Nothing is queued when there are no new lines and no texts waiting for a retry; with only a
    // retry, `lines` stays empty and flushTexts just retries.
    if (!lines && !textsPending_) return;
    recordQueue_->async([record = record_, lines = std::move(lines), times = std::move(times)] {
        record->flushTexts(lines ? &*lines : nullptr, &times);
        record->reportIfChanged();
    });
}

void AppModel::writeTranscript() {
    // The synchronous counterpart, used when the files must be current now. Any pending timed
    // write is cancelled. lines_ and lineTimes_ are passed by pointer without a copy, because the
    // calling thread waits until the queue has used them.
    filesTimer_.invalidate();
    const bool withLines = linesUnsaved_ && !lines_.isEmpty();
    linesUnsaved_ = false;
    FileReport report;
    recordQueue_->sync([record = record_, lines = withLines ? &lines_.lines() : nullptr, times = &lineTimes_, &report] {
        record->flushTexts(lines, times);
        report = record->current();
        record->reported = report;
    });
    filesReported(report);
}

// An empty task returns only after every item queued before it has run.
void AppModel::waitForFiles() { recordQueue_->sync([] {}); }

void AppModel::filesReported(const FileReport& report, StatusUpdate update) {
    // A name is taken only from the current session's serial, so a late report from an older
    // writer cannot rename the session.
    if (report.serial == fileSerial_ && !report.name.isEmpty()) sessionName_ = report.name;
    textsPending_ = report.textsPending;
    // What could not be written is tried again a little later, by itself.
    if (textsPending_) scheduleFileWrite();
    // The status is touched only when the problem changes.
    if (report.problem == fileProblem_) return;
    // `shown` is the text of the previous problem. It is cleared from the status only if the
    // status still shows exactly that text, so a status set in between is kept. With
    // leaveToCaller, a new problem is recorded but not displayed.
    const QString shown = fileProblem_ ? StatusTexts::saveFailed(*fileProblem_) : QString();
    fileProblem_ = report.problem;
    if (fileProblem_) {
        if (update == StatusUpdate::show) setStatus(StatusTexts::saveFailed(*fileProblem_));
    } else if (!shown.isEmpty() && status_ == shown) {
        setStatus(running_ ? listeningStatus() : StatusTexts::stopped());
    }
}

QString AppModel::calmStatus() const {
    // A save failure takes the place of the listening status for as long as it lasts.
    return fileProblem_ ? StatusTexts::saveFailed(*fileProblem_) : listeningStatus();
}

}  // namespace quelm
