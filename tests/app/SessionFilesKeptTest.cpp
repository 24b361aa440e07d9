// The session's files as the session goes: the transcript kept current within
// two seconds of a line, and the files on a full disk or in a read-only folder,
// told in the status and written again once they can be.
#include "tests/app/ModelFixture.h"
#include "sessions/SessionTimes.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelm {
namespace {

const QString kBase = QStringLiteral("quelm-pt-en-2026-12-11_21-05");
const std::string kListening = "listening to this computer's audio";
const std::string kDiskFull = "Can't save this session: the disk is full.";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class SessionFilesKept : public ModelFixture {
protected:
    // The writes queued so far are done and their outcome has reached the model.
    void settle() {
        model->waitForFiles();
        scheduler.runUntilIdle();
    }
    std::string status() const { return model->status().toStdString(); }
    QByteArray transcript() const { return readAll(filePath(kBase + ".txt")); }
    // Quiet audio, enough for the recording to be tried again.
    void deliverSilence(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) systemTap->deliver(silence());
    }
    static std::string silence() { return std::string(9600, '\0'); }
    // Compared whole, without printing megabytes of samples on a mismatch.
    bool recordingHolds(const std::string& pcm) const { return readCaf(filePath(kBase + ".caf")).pcm == pcm; }
};

TEST_F(SessionFilesKept, TheTranscriptIsWrittenWithinTwoSecondsOfALineSeveralLinesAtOnce) {
    makeModel();
    startListening();
    pair("Bom dia", "Good morning");
    scheduler.advance(1.0);
    pair("Tudo bem?", "How are you?");
    settle();
    EXPECT_EQ(transcript(), QByteArray("<missing>"));
    scheduler.advance(1.0);  // two seconds after the first line: both lines in one write
    settle();
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia\n\nHow are you?\nTudo bem?"));
    const auto times = SessionTimes::read(filePath(kBase + SessionTimes::kSuffix));
    ASSERT_TRUE(times && times->size() == 2u);
    EXPECT_DOUBLE_EQ((*times)[1].start, 1.0);

    pair("Sim", "Yes");
    scheduler.advance(1.9);
    settle();
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia\n\nHow are you?\nTudo bem?"));
    scheduler.advance(0.1);
    settle();
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia\n\nHow are you?\nTudo bem?\n\nYes\nSim"));
    EXPECT_TRUE(model->running());
    // No temporary file is left beside the session's own.
    EXPECT_EQ(sessionFiles(), (QStringList{kBase + ".caf", kBase + ".times.json", kBase + ".txt"}));
}

TEST_F(SessionFilesKept, AQuitWhileLinesWaitWritesThemAtOnce) {
    makeModel();
    startListening();
    pair("Bom dia", "Good morning");
    model.reset();
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia"));
}

TEST_F(SessionFilesKept, TheStatusNamesAFolderThatCannotBeCreatedAndTheFilesFollowOnceItCan) {
    QFile blocker(dir.filePath(QStringLiteral("Documents")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    makeModel();
    startListening();
    const std::string cannotCreate = "Can't save this session: the folder " + sessions.toStdString() + " can't be created.";
    EXPECT_EQ(status(), cannotCreate);
    pair("Bom dia", "Good morning");  // captions go on
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), cannotCreate);
    ASSERT_EQ(model->lines().size(), 1u);

    ASSERT_TRUE(blocker.remove());
    deliverSilence(2);  // the recording is tried again after two seconds of audio
    scheduler.advance(2);  // and so are the texts
    settle();
    EXPECT_EQ(status(), kListening);
    systemTap->deliver(patternChunk(100, 480));
    stopAndSettle();
    EXPECT_EQ(status(), "stopped");
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia"));
    // From the chunk at which it could be opened again on.
    EXPECT_TRUE(recordingHolds(silence() + patternChunk(100, 480)));
}

// A tmpfs of its own for the sessions folder, so the disk can really be full
// or read-only. Mounting needs root (as CI runs); the tests skip otherwise.
class SmallDisk {
public:
    explicit SmallDisk(const QString& path, const QString& options) : path_(path) {
        QDir().mkpath(path_);
        if (::geteuid() == 0) mounted_ = run("mount", {"-t", "tmpfs", "-o", options, "tmpfs", path_});
    }
    ~SmallDisk() {
        if (mounted_) run("umount", {path_});
    }
    bool mounted() const { return mounted_; }
    bool remount(const QString& options) { return run("mount", {"-o", "remount," + options, path_}); }

private:
    QString path_;
    bool mounted_ = false;
};

// Fills the file system holding `folder` until a write fails with ENOSPC.
bool fill(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    int error = 0;
    while (error == 0)
        if (::write(fd, block.data(), block.size()) < 0) error = errno;
    while (::write(fd, block.data(), 1) == 1) {
    }
    ::close(fd);
    return error == ENOSPC;
}

#define NEED_SMALL_DISK(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "needs root to mount a 1 MB tmpfs for a full disk (CI runs as root)"

TEST_F(SessionFilesKept, OnAFullDiskCaptionsGoOnTheStatusSaysSoAndWritingResumesOnItsOwn) {
    SmallDisk disk(sessions, "size=1m");
    NEED_SMALL_DISK(disk);
    const QString filler = dir.filePath(QStringLiteral("Documents/Quelm/filler"));
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 4800));
    settle();
    EXPECT_EQ(status(), kListening);

    ASSERT_TRUE(fill(filler));
    for (int i = 2; i < 5; ++i) systemTap->deliver(patternChunk(i, 4800));  // lost: there is no room
    pair("Bom dia", "Good morning");
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), kDiskFull);
    EXPECT_EQ(model->lines().size(), 1u);
    EXPECT_EQ(transcript(), QByteArray("<missing>"));

    ASSERT_TRUE(QFile::remove(filler));
    systemTap->deliver(patternChunk(5, 4800));
    pair("Tudo bem?", "How are you?");
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), kListening);
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia\n\nHow are you?\nTudo bem?"));
    stopAndSettle();
    EXPECT_EQ(status(), "stopped");
    // What did not fit is missing whole; every sample around it is in its place.
    EXPECT_TRUE(recordingHolds(patternChunk(1, 4800) + patternChunk(5, 4800)));
}

TEST_F(SessionFilesKept, ASessionBegunOnAFullDiskIsSavedOnceThereIsRoom) {
    SmallDisk disk(sessions, "size=1m");
    NEED_SMALL_DISK(disk);
    const QString filler = dir.filePath(QStringLiteral("Documents/Quelm/filler"));
    ASSERT_TRUE(fill(filler));
    makeModel();
    startListening();
    systemTap->deliver(patternChunk(1, 480));
    settle();
    EXPECT_EQ(status(), kDiskFull);
    pair("Bom dia", "Good morning");
    stopAndSettle();
    // The end of the session does not hide that its files are not all written.
    EXPECT_EQ(status(), kDiskFull);
    EXPECT_EQ(model->lines().size(), 1u);

    ASSERT_TRUE(QFile::remove(filler));
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), "stopped");
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia"));
}

TEST_F(SessionFilesKept, AReadOnlyFolderIsNamedAndTheFilesFollowOnceItIsWritable) {
    // As root a read-only mount; otherwise the folder's permissions say no.
    SmallDisk disk(sessions, "size=1m,ro");
    if (!disk.mounted()) {
        ASSERT_TRUE(QDir().mkpath(sessions));
        ASSERT_EQ(::chmod(QFile::encodeName(sessions).constData(), 0555), 0);
    }
    makeModel();
    startListening();
    const std::string notWritable = "Can't save this session: the folder " + sessions.toStdString() + " isn't writable.";
    EXPECT_EQ(status(), notWritable);
    pair("Bom dia", "Good morning");
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), notWritable);

    if (disk.mounted())
        ASSERT_TRUE(disk.remount("rw"));
    else
        ASSERT_EQ(::chmod(QFile::encodeName(sessions).constData(), 0755), 0);
    deliverSilence(2);
    systemTap->deliver(patternChunk(100, 480));
    scheduler.advance(2);
    settle();
    EXPECT_EQ(status(), kListening);
    stopAndSettle();
    EXPECT_EQ(transcript(), QByteArray("Good morning\nBom dia"));
    // From the chunk at which it could be opened again on.
    EXPECT_TRUE(recordingHolds(silence() + patternChunk(100, 480)));
}

}  // namespace
}  // namespace quelm
