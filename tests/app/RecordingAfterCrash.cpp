/*
 * Starts the crash helper on a temporary folder, waits for its "written <name>" line, and kills it
 * with SIGKILL. It then checks what the killed session left on disk. The CAF must hold every byte
 * the helper fed, read alike by readCaf, sox and ffmpeg, and ffprobe must report 16-bit big-endian
 * PCM, 48 kHz and one channel. The transcript must hold the captioned line, and the timing file
 * must exist.
 */
#include "tests/app/ModelFixture.h"
#include "tests/app/RecordingCrashPattern.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelm {
namespace {

QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Any timeout, crash or non-zero exit gives "<failed>", which never equals the expected
    // samples, so a missing or broken tool fails the comparison.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return "<failed>";
    return p.readAllStandardOutput();
}

TEST(RecordingAfterACrash, AKilledSessionLeavesACafThatEveryReaderReadsInFullAndItsTranscript) {
    QTemporaryDir dir;
    QProcess helper;
    helper.start(QStringLiteral(QUELM_CRASH_HELPER), {dir.path()});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && helper.waitForReadyRead(30000)) out += helper.readAllStandardOutput();
    ASSERT_TRUE(out.startsWith("written ")) << out.constData();
    // mid(8) skips the eight characters of "written ".
    const QString name = QString::fromUtf8(out.mid(8).trimmed());
    helper.kill();  // SIGKILL: no destructor, no close
    helper.waitForFinished();
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit);

    QByteArray expected;
    // The expected bytes are rebuilt from the same crashChunk pattern that the helper fed.
    for (int i = 0; i < crashChunks; ++i) expected += QByteArray::fromStdString(crashChunk(i));
    const QString caf = QDir(dir.path()).filePath(name + QStringLiteral(".caf"));
    ASSERT_TRUE(QFile::exists(caf));

    EXPECT_EQ(QByteArray::fromStdString(readCaf(caf).pcm), expected);
    // Both tools are asked for signed 16-bit little-endian output, the byte order crashChunk
    // writes, so a match shows they decode the big-endian file back to the same samples.
    EXPECT_EQ(run(QStringLiteral("sox"), {caf, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"}), expected);
    EXPECT_EQ(run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", caf, "-f", "s16le", "-"}), expected);
    const QByteArray probe = run(QStringLiteral("ffprobe"),
                                 {"-v", "error", "-show_entries", "stream=sample_rate,channels,codec_name", "-of",
                                  "default=noprint_wrappers=1", caf});
    EXPECT_TRUE(probe.contains("codec_name=pcm_s16be")) << probe.constData();
    EXPECT_TRUE(probe.contains("sample_rate=48000")) << probe.constData();
    EXPECT_TRUE(probe.contains("channels=1")) << probe.constData();

    // The line shown two seconds before the kill is in the transcript and the timing file.
    QFile transcript(QDir(dir.path()).filePath(name + QStringLiteral(".txt")));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    EXPECT_EQ(transcript.readAll(), QByteArray("Good morning, everyone.\nBom dia a todos."));
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(name + QStringLiteral(".times.json"))));
}

}  // namespace
}  // namespace quelm
