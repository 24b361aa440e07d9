/*
 * Checks that ReportRow::toJson writes only fields that hold values.
 */
#include "account/ReportRow.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(ReportRow, LeavesAbsentValuesOutInsteadOfSendingNull) {
    ReportRow row;
    row.userId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    row.note = "It stopped.";
    row.build = "7";
    // Matching the exact string also pins the key order as user_id, note, build.
    EXPECT_EQ(row.toJson().dump(),
              R"({"user_id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","note":"It stopped.","build":"7"})");

    // Clearing note and setting a path without its URL checks that omission works per field, not
    // per pair.
    row.note.reset();
    row.audioPath = "u/a.m4a";
    row.audioUrl = "https://h/a";
    row.transcriptPath = "u/a.txt";
    auto j = row.toJson();
    EXPECT_FALSE(j.contains("note"));
    EXPECT_FALSE(j.contains("transcript_url"));
    EXPECT_EQ(j["audio_path"], "u/a.m4a");
    EXPECT_EQ(j["audio_url"], "https://h/a");
    EXPECT_EQ(j["transcript_path"], "u/a.txt");
    for (const auto& [k, v] : j.items()) EXPECT_FALSE(v.is_null()) << k;
}

}  // namespace
}  // namespace quelm
