/*
 * Manages the files of one session under one name: it picks a free name, opens the CAF recording,
 * and writes the transcript and timing file through SessionFiles::writeAtomically. The name moves
 * on to base-2, base-3 and so on until a first file is created, after which claimed_ fixes it.
 * Recording and text failures are kept apart, and append and flushTexts retry them later.
 */
#include "app/SessionWriter.h"

#include "app/SessionFiles.h"
#include "sessions/SessionTimes.h"
#include "sessions/SubtitleExport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace quelm {

namespace {

const QString cafSuffix = QStringLiteral(".caf");
const QString txtSuffix = QStringLiteral(".txt");

// A name stops here rather than count on without end in a folder that refuses everything.
constexpr int lastNumber = 9999;

// Uses lstat, so a dangling symlink under the name also counts as taken.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

SessionWriter::SessionWriter(QString folder, QString baseName, int sampleRate, int channels)
    : folder_(std::move(folder)), base_(std::move(baseName)), name_(base_), rate_(sampleRate),
      channels_(std::max(1, channels)) {
    // Without a rate only the folder is made and a free name picked now; writeText checks the name
    // again while nothing is claimed.
    if (rate_ > 0)
        openRecording();
    else if (makeFolder(textProblem_) && nameTaken())
        moveToNextFreeName();
}

QString SessionWriter::pathFor(const QString& suffix) const { return QDir(folder_).filePath(name_ + suffix); }

bool SessionWriter::makeFolder(std::optional<FileProblem>& problem) {
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(folder_).toStdString());
    std::filesystem::create_directories(folder, error);
    // The error from create_directories is ignored; the folder counts as made whenever a directory
    // exists afterwards, including one that was already there.
    if (std::filesystem::is_directory(folder, error)) return true;
    problem = FileProblem{.kind = FileProblem::Kind::folderNotCreatable, .path = folder_, .detail = {}};
    return false;
}

bool SessionWriter::nameTaken() const {
    // Any file of an earlier session under the name, also one made from it.
    for (const QString& suffix : {cafSuffix, txtSuffix, SessionTimes::kSuffix, SubtitleExport::kSrtSuffix,
                                  SubtitleExport::kVttSuffix})
        if (exists(pathFor(suffix))) return true;
    return false;
}

void SessionWriter::moveToNextFreeName() {
    do {
        // At lastNumber the name stays as it is even if taken, so the exclusive create or write
        // that follows fails with EEXIST.
        if (number_ >= lastNumber) return;
        ++number_;
        name_ = base_ + u'-' + QString::number(number_);
    } while (nameTaken());
}

void SessionWriter::openRecording() {
    framesSinceAttempt_ = 0;
    if (!makeFolder(recordingProblem_)) return;
    if (!claimed_ && nameTaken()) moveToNextFreeName();
    for (;;) {
        int error = 0;
        recording_ = CafWriter::create(pathFor(cafSuffix), rate_, &error, channels_);
        if (recording_) {
            claimed_ = true;
            recordingProblem_.reset();
            return;
        }
        // Taken between the look and the creation (another instance): the next name.
        if (error == EEXIST && !claimed_ && number_ < lastNumber) {
            moveToNextFreeName();
            continue;
        }
        // Any other failure, or EEXIST on a name already claimed, becomes the recording problem; a
        // zero error is reported as EIO.
        recordingProblem_ = FileProblem::fromErrno(error ? error : EIO, folder_);
        return;
    }
}

void SessionWriter::append(std::string_view pcm) {
    if (rate_ <= 0 || recordingClosed_) return;
    if (!recording_) {
        // Frames are bytes over two per sample times channels; at rate 16000 with
        // reopenAfterSeconds 2, the open is retried once 32000 frames have arrived since the last
        // try.
        framesSinceAttempt_ += static_cast<long long>(pcm.size() / (2 * static_cast<std::size_t>(channels_)));
        if (framesSinceAttempt_ < static_cast<long long>(rate_) * reopenAfterSeconds) return;
        openRecording();
        if (!recording_) return;
    }
    if (recording_->append(pcm))
        recordingProblem_.reset();
    else
        recordingProblem_ = FileProblem::fromErrno(recording_->lastError(), folder_);
}

void SessionWriter::closeRecording() {
    recording_.reset();
    recordingClosed_ = true;
    // Nothing more goes into the recording, so nothing more can fail to.
    recordingProblem_.reset();
}

void SessionWriter::setTexts(QByteArray transcript, QByteArray times) {
    pendingTexts_ = Texts{std::move(transcript), std::move(times)};
    flushTexts();
}

int SessionWriter::writeText(const QString& suffix, const QByteArray& bytes, bool& owned) {
    // Transcript and timing file track ownership separately, so a file once written is replaced in
    // place while the other still refuses an existing name.
    if (!claimed_ && nameTaken()) moveToNextFreeName();
    for (;;) {
        const int error = SessionFiles::writeAtomically(
            pathFor(suffix), bytes, owned ? SessionFiles::Replace::ownFile : SessionFiles::Replace::never);
        if (error == 0) {
            owned = true;
            claimed_ = true;
            return 0;
        }
        if (error == EEXIST && !claimed_ && number_ < lastNumber) {
            moveToNextFreeName();
            continue;
        }
        return error;
    }
}

bool SessionWriter::flushTexts() {
    if (!pendingTexts_) return true;
    if (!makeFolder(textProblem_)) return false;
    int error = writeText(txtSuffix, pendingTexts_->transcript, transcriptOwned_);
    // The timing file is tried only after the transcript succeeds; on any failure both stay
    // pending and are written whole again at the next flush.
    if (error == 0) error = writeText(SessionTimes::kSuffix, pendingTexts_->times, timesOwned_);
    if (error != 0) {
        textProblem_ = FileProblem::fromErrno(error, folder_);
        return false;
    }
    textProblem_.reset();
    pendingTexts_.reset();
    return true;
}

}  // namespace quelm
