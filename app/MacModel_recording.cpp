// The session's files: the CAF recording on the record queue and the transcript.
#include "MacModel.h"

#include "CafWriter.h"
#include "DispatchQueue.h"
#include "SessionFiles.h"
#include "SessionTimes.h"

#include <QDir>
#include <QFile>

namespace quelm {

void MacModel::beginRecording(int sampleRate) {
    sessionName_ = SessionFiles::baseName(sourceLang_, targetLang_, env_.clock());
    QDir().mkpath(sessionsDir_);
    const QDir folder(sessionsDir_);
    const QString path = folder.filePath(sessionName_ + QStringLiteral(".caf"));
    const QString staleTranscript = folder.filePath(sessionName_ + QStringLiteral(".txt"));
    const QString staleTimes = folder.filePath(sessionName_ + SessionTimes::kSuffix);
    // The writer is swapped on the queue, behind every chunk already queued for
    // the earlier file, and the earlier writer is closed before a new one opens:
    // two writers on one path would corrupt it.
    bool carriedOn = false;
    recordQueue_->sync([record = record_, path, staleTranscript, staleTimes, sampleRate, &carriedOn] {
        auto& current = record->recordingFile;
        // A restart within the same minute and languages gets the same name:
        // carry on in the open file instead of truncating what it holds.
        if (current && current->path() == path && current->sampleRate() == sampleRate) {
            carriedOn = true;
            return;
        }
        current.reset();
        // Without a usable rate there is no new recording (and audio of this run
        // never lands in the earlier file at the wrong rate).
        if (sampleRate <= 0) return;
        // A transcript left by an earlier session of the same name would sit
        // beside a recording it does not belong to.
        QFile::remove(staleTranscript);
        QFile::remove(staleTimes);
        current = CafWriter::create(path, sampleRate);
    });
    // Lines of a file carried on keep counting from when that file began.
    if (!carriedOn) recordingStart_ = env_.scheduler->now();
}

void MacModel::appendRecording(RecordState& record, std::string_view data) {
    // A failed write loses only this chunk; later ones still go in.
    if (record.recordingFile) record.recordingFile->append(data);
}

void MacModel::closeRecording() {
    recordQueue_->sync([record = record_] { record->recordingFile.reset(); });
}

void MacModel::writeTranscript() {
    if (lines_.isEmpty() || sessionName_.isEmpty()) return;
    const QByteArray text = SessionFiles::transcriptText(lines_.lines()).toUtf8();
    QDir().mkpath(sessionsDir_);
    const QDir folder(sessionsDir_);
    SessionFiles::writeAtomically(folder.filePath(sessionName_ + QStringLiteral(".txt")), text);
    // Beside the transcript, the same lines with when each was shown, for subtitles.
    std::vector<TimedLine> timed;
    timed.reserve(lines_.lines().size());
    for (std::size_t i = 0; i < lines_.lines().size(); ++i) {
        const MacLine& line = lines_.lines()[i];
        timed.push_back(TimedLine{line.src, line.dst, i < lineTimes_.size() ? lineTimes_[i] : 0.0, std::nullopt});
    }
    SessionTimes::write(folder.filePath(sessionName_ + SessionTimes::kSuffix), timed);
}

}  // namespace quelm
