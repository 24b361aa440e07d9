/*
 * Tests ReportAudio::exportM4a, which turns a CAF recording into an M4A file in a given folder and
 * returns either the new path or an ExportError with a message. A fixture gives each test its own
 * scratch folder with an out subfolder. Recordings are made with writeCafTone, and each result is
 * read back both as raw bytes and through decodeAudio. The cases cover sample rates, lengths,
 * channel counts, overwriting an earlier output and each failure message.
 */
#include "tests/account/CafFixture.h"
#include "account/ReportAudio.h"
#include "tests/account/DecodedAudio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace quelm {
namespace {

struct ReportAudioExport : ::testing::Test {
    void SetUp() override {
        // The process id plus the test's name keeps concurrent runs and different tests from
        // sharing a folder.
        dir = std::filesystem::temp_directory_path() / ("quelm-export-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "out");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(ReportAudioExport, WritesAacInM4aThatDecodesToTheRecordingsLength) {
    struct Case {
        int rate;
        double seconds;
        int channels;
        int expectedRate;
    };
    const Case cases[] = {
        {48000, 1.5, 1, 48000},  // system audio
        {44100, 0.7, 1, 44100},  // a microphone
        {16000, 2.0, 1, 16000},
        {37800, 1.0, 1, 44100},  // a rate AAC doesn't take: resampled up
        {48000, 0.02, 1, 48000}, // shorter than one AAC frame
        {48000, 1.0, 2, 48000},  // a stereo file still becomes mono speech
    };
    for (const auto& c : cases) {
        // Only the extension changes on export, so the rate in the stem gives each case its own
        // output file.
        const auto caf = dir / ("quelm-en-de-2026-01-05_09-30-" + std::to_string(c.rate) + ".caf");
        ASSERT_TRUE(testkit::writeCafTone(caf, c.rate, c.seconds, c.channels));
        auto result = ReportAudio::exportM4a(caf, dir / "out");
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result))
            << std::get<ReportAudio::ExportError>(result).message;
        const auto& m4a = std::get<std::filesystem::path>(result);
        EXPECT_EQ(m4a, dir / "out" / ("quelm-en-de-2026-01-05_09-30-" + std::to_string(c.rate) + ".m4a"));

        std::ifstream in(m4a, std::ios::binary);
        std::string head(64, '\0');
        in.read(head.data(), 64);
        // In an MP4 the first box's size takes bytes 0 to 3, so bytes 4 to 11 hold the ftyp box
        // type followed by the major brand.
        EXPECT_EQ(head.substr(4, 8), "ftypM4A ") << c.rate;
        // The index comes first so the file plays while it downloads.
        std::ifstream whole(m4a, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        // A missing moov makes find return npos and fails this check. A missing mdat would still
        // pass here and is left to the decode below.
        EXPECT_LT(all.find("moov"), all.find("mdat")) << c.rate;

        auto d = testkit::decodeAudio(m4a);
        ASSERT_TRUE(d) << c.rate;
        EXPECT_EQ(d->codec, AV_CODEC_ID_AAC);
        EXPECT_EQ(d->profile, FF_PROFILE_AAC_LOW);
        EXPECT_EQ(d->rate, c.expectedRate);
        EXPECT_EQ(d->channels, 1);
        // The container states the recording's length; its edit list hides the encoder's
        // priming, and a decoder that can't trim the last frame plays at most one frame more.
        EXPECT_NEAR(d->seconds, c.seconds, 0.5 / c.rate) << c.rate << " Hz, " << c.seconds << " s";
        // For 48000 Hz and 1.5 s the expected count is 72000, so the decoded count must fall in
        // 72000 to 73023: never short, and at most one 1024-sample frame over.
        const auto expected = static_cast<std::int64_t>(std::llround(c.seconds * d->rate));
        EXPECT_GE(d->samples, expected) << c.rate;
        EXPECT_LT(d->samples, expected + 1024) << c.rate;
        // Level is checked only for cases longer than 0.5 s. The target 10000/32768/√2 ≈ 0.216 is
        // the RMS of a sine peaking at 10000 on a 16-bit scale.
        if (c.seconds > 0.5) {
            EXPECT_NEAR(d->rms, 10000 / 32768.0 / std::sqrt(2.0), 0.03) << c.rate;
        }
    }
}

TEST_F(ReportAudioExport, ReplacesAnEarlierExportOfTheSameRecording) {
    const auto caf = dir / "quelm-en-de.caf";
    ASSERT_TRUE(testkit::writeCafTone(caf, 48000, 1.0));
    // Junk already sits at the output name. The 1.0 s length decoded afterwards shows the export
    // wrote over it instead of failing or keeping it.
    std::ofstream(dir / "out" / "quelm-en-de.m4a") << "left over from a failed report";
    auto result = ReportAudio::exportM4a(caf, dir / "out");
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result));
    auto d = testkit::decodeAudio(std::get<std::filesystem::path>(result));
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->seconds, 1.0, 1e-4);
}

TEST_F(ReportAudioExport, FailsWithTheDesignedMessages) {
    std::ofstream(dir / "notes.caf") << "this is not audio";
    const auto empty = dir / "empty.caf";
    // A zero-length tone is a readable CAF with no samples, the case where compression ends
    // without completing.
    ASSERT_TRUE(testkit::writeCafTone(empty, 48000, 0.0));
    const auto good = dir / "good.caf";
    ASSERT_TRUE(testkit::writeCafTone(good, 48000, 0.5));

    struct Case {
        std::filesystem::path source;
        std::filesystem::path out;
        std::string message;
    };
    const Case cases[] = {
        // The export can't start.
        {dir / "missing.caf", dir / "out", "Couldn't prepare the recording for upload."},
        {dir / "notes.caf", dir / "out", "Couldn't prepare the recording for upload."},
        // Nothing to compress: it ends, but not completed.
        {empty, dir / "out", "Couldn't compress the recording (status 4)."},
        // It ends with an error of its own, described.
        {good, dir / "no-such-folder", "Couldn't write good.m4a: No such file or directory."},
    };
    for (const auto& c : cases) {
        auto result = ReportAudio::exportM4a(c.source, c.out);
        ASSERT_TRUE(std::holds_alternative<ReportAudio::ExportError>(result)) << c.source;
        EXPECT_EQ(std::get<ReportAudio::ExportError>(result).message, c.message);
    }
    // The failed export of the empty recording must leave no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "empty.m4a"));
}

}  // namespace
}  // namespace quelm
