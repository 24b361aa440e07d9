// The session's files: the CAF recording on the record queue and the transcript.
#include "MacModel.h"

#include "CafWriter.h"
#include "SerialQueue.h"
#include "SessionFiles.h"

#include <QDir>

namespace quelm {

void MacModel::beginRecording(int sampleRate) {
    sessionName_ = SessionFiles::baseName(sourceLang_, targetLang_, env_.clock());
    QDir().mkpath(sessionsDir_);
    // Without a usable rate there is no new recording; the earlier file is still
    // closed, so audio of this run never lands in it at the wrong rate.
    std::shared_ptr<CafWriter> writer;
    if (sampleRate > 0)
        writer = CafWriter::create(QDir(sessionsDir_).filePath(sessionName_ + QStringLiteral(".caf")), sampleRate);
    recordQueue_->sync([record = record_, &writer] { record->recordingFile = std::move(writer); });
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
    SessionFiles::writeAtomically(QDir(sessionsDir_).filePath(sessionName_ + QStringLiteral(".txt")), text);
}

}  // namespace quelm
