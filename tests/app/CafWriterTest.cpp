/*
 * Tests the CAF recording writer by appending 16-bit PCM byte strings, checking the frame count
 * and reading the file back with readCaf. The writer must never overwrite a file that already
 * exists, and it reports EEXIST through its optional error out-parameter when it refuses. It
 * rejects a zero sample rate and a folder that does not exist. What it has written must be
 * readable while the writer is still open.
 */
#include "app/CafWriter.h"
#include "tests/app/ModelFixture.h"

#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(CafWriter, WritesMonoSixteenBitAtTheGivenRateAndDropsOddBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.caf"));
    {
        auto w = CafWriter::create(path, 22050);
        ASSERT_TRUE(w);
        // A single byte is less than one 16-bit sample, so nothing is stored, yet append still
        // reports success.
        EXPECT_TRUE(w->append(std::string("\x05", 1)));            // nothing to write
        // Four bytes of two samples plus one stray byte. The stray byte is dropped rather than
        // carried into the next append, or the samples checked below would be shifted by a byte.
        EXPECT_TRUE(w->append(pcmOf({1, -1}) + std::string("\x09", 1)));  // 5 bytes: 2 samples
        EXPECT_TRUE(w->append(pcmOf({32767, -32768, 0})));
        // 0 + 2 + 3 frames from the three appends.
        EXPECT_EQ(w->framesWritten(), 5);
    }
    CafContents c = readCaf(path);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.rate, 22050);
    EXPECT_EQ(c.channels, 1);
    EXPECT_EQ(c.format, SF_FORMAT_CAF | SF_FORMAT_PCM_16);
    EXPECT_EQ(c.pcm, pcmOf({1, -1, 32767, -32768, 0}));
}

TEST(CafWriter, NeverReplacesAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.caf"));
    // The writer returned here is a temporary, so it is destroyed and the file closed at the end
    // of this statement.
    CafWriter::create(path, 16000)->append(pcmOf({1, 2, 3, 4}));
    int error = 0;
    EXPECT_FALSE(CafWriter::create(path, 16000, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(readCaf(path).pcm, pcmOf({1, 2, 3, 4}));
}

TEST(CafWriter, RefusesARateOfZeroOrAnUnwritablePlace) {
    QTemporaryDir dir;
    EXPECT_FALSE(CafWriter::create(dir.filePath(QStringLiteral("a.caf")), 0));
    EXPECT_FALSE(CafWriter::create(dir.filePath(QStringLiteral("missing/a.caf")), 48000));
}

TEST(CafWriter, WhatWasWrittenReadsBackWhileTheFileIsStillOpen) {
    // What a crash leaves: the header already describes every written sample.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("open.caf"));
    auto w = CafWriter::create(path, 48000);
    ASSERT_TRUE(w);
    w->append(patternChunk(1, 4800));
    w->append(patternChunk(2, 480));
    // Read while w is still alive, so the header must already count all 5280 frames.
    EXPECT_EQ(readCaf(path).pcm, patternChunk(1, 4800) + patternChunk(2, 480));
}

}  // namespace
}  // namespace quelm
