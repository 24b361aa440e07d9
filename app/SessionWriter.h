#pragma once

#include "app/CafWriter.h"
#include "app/FileProblem.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

namespace quelm {

// The files of one session, on the record queue: the recording, the transcript
// and the timing file, under one name that no earlier session holds. A file of
// another session is never replaced or removed. What cannot be written now is
// tried again: the recording after every few seconds of audio, the texts at the
// next flush.
class SessionWriter {
public:
    // How much audio passes between two attempts to open a recording that could not be opened.
    static constexpr int reopenAfterSeconds = 2;

    // Claims the first free name of `baseName`, `baseName`-2, `baseName`-3, … and,
    // with a positive rate, opens its recording of `channels` interleaved channels.
    // No recording without a rate.
    SessionWriter(QString folder, QString baseName, int sampleRate, int channels = 1);

    // The name the files are under (it moves on while nothing is written yet and
    // another session takes it).
    const QString& name() const { return name_; }

    // Appends PCM to the recording (whole frames of every channel).
    void append(std::string_view pcm);
    // Completes the recording; later chunks are dropped.
    void closeRecording();

    // The transcript and the timing file as they should read now; written at once,
    // kept for flushTexts() when that fails.
    void setTexts(QByteArray transcript, QByteArray times);
    // Writes texts still waiting; true when none waits any more.
    bool flushTexts();
    bool textsPending() const { return pendingTexts_.has_value(); }

    // What currently keeps the session from being saved, if anything.
    std::optional<FileProblem> problem() const { return recordingProblem_ ? recordingProblem_ : textProblem_; }

private:
    struct Texts {
        QByteArray transcript;
        QByteArray times;
    };

    bool makeFolder(std::optional<FileProblem>& problem);
    QString pathFor(const QString& suffix) const;
    bool nameTaken() const;
    void moveToNextFreeName();
    void openRecording();
    // 0 or the errno; `owned` says whether this file is already ours to replace.
    int writeText(const QString& suffix, const QByteArray& bytes, bool& owned);

    QString folder_;
    QString base_;
    QString name_;
    int number_ = 1;
    int rate_;
    int channels_;
    bool claimed_ = false;  // one of the files exists and is ours: the name is fixed
    bool recordingClosed_ = false;
    std::unique_ptr<CafWriter> recording_;
    long long framesSinceAttempt_ = 0;
    bool transcriptOwned_ = false;
    bool timesOwned_ = false;
    std::optional<Texts> pendingTexts_;
    std::optional<FileProblem> recordingProblem_;
    std::optional<FileProblem> textProblem_;
};

}  // namespace quelm
