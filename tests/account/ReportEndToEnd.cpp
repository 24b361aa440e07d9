/*
 * Drives whole reports through the account layer against the HTTP backend that LiveAccountRig
 * runs. sendReport compresses a session's recording, uploads it and the transcript to the reports
 * bucket, requests signed links and inserts one row into the reports table. The fixture signs a
 * user in and writes a 1.25 s CAF and a two-line transcript into a sessions folder. send pumps the
 * rig until the callback fires, then tests inspect the backend's recorded rows, stored objects and
 * calls, plus the scratch folder holding the compressed copy. The cases cover success, partial
 * failures, refusals and a signed-out account.
 */
#include "tests/account/CafFixture.h"
#include "account/UuidText.h"
#include "tests/account/DecodedAudio.h"
#include "tests/account/LiveAccountRig.h"

#include <fstream>

namespace quelm {
namespace {

using nlohmann::json;

// This is the stem shared by the session's files; the compressed copy and the stored names differ
// from it only in extension.
const std::string base = "quelm-en-de-2026-01-05_09-30";

// A signed-in account and one saved session (recording and transcript) in a sessions folder.
struct ReportEndToEnd : ::testing::Test {
    void SetUp() override {
        rig.launch();
        ASSERT_TRUE(rig.signIn());
        // Storage paths use this id as returned, while the row's user_id is expected in its
        // upper-case form.
        user = rig.standin->signingInUser().id;
        sessions = rig.dir / "Quelm";
        std::filesystem::create_directories(sessions);
        caf = sessions / (base + ".caf");
        txt = sessions / (base + ".txt");
        ASSERT_TRUE(testkit::writeCafTone(caf, 48000, 1.25));
        std::ofstream(txt) << "Guten Morgen.\nGood morning.\n";
    }

    // Sends a report and waits for its outcome.
    std::optional<AccountError> send(const std::string& note, std::optional<std::filesystem::path> audio,
                                     std::optional<std::filesystem::path> transcript) {
        // The outer optional records whether the callback ran at all, and the inner one is the
        // report's error, empty on success.
        std::optional<std::optional<AccountError>> outcome;
        rig.account->sendReport(note, std::move(audio), std::move(transcript),
                                [&](std::optional<AccountError> e) { outcome = e; });
        EXPECT_TRUE(rig.pumpUntil([&] { return outcome.has_value(); }, 20));
        // If pumping gives up before the callback, a timedOut error comes back, so callers see a
        // failure rather than a false success.
        return outcome.value_or(AccountError::make(AccountError::Kind::timedOut, "no outcome"));
    }

    std::vector<json> rows() { return rig.standin->rows("reports"); }
    // <user>/<a fresh UUID for the report>/<file>: what a row names and storage holds.
    bool isReportPath(const json& path, const std::string& file) {
        if (!path.is_string()) return false;
        const auto p = path.get<std::string>();
        const auto prefix = user + "/";
        // The length is the prefix, 36 UUID characters, a slash (together the 37), then the file.
        // With a 36-character user and "x.txt" that is 37 + 37 + 5 = 79 characters. The UUID part
        // must also already be lower case.
        return p.size() == prefix.size() + 37 + file.size() && p.rfind(prefix, 0) == 0 &&
               isUuidText(p.substr(prefix.size(), 36)) && p.substr(prefix.size(), 36) == lowerAscii(p.substr(prefix.size(), 36)) &&
               p.substr(prefix.size() + 36) == "/" + file;
    }
    std::optional<BackendStandin::StoredObject> stored(const json& path) {
        return rig.standin->object("reports", path.get<std::string>());
    }
    std::string storageError(const std::string& status, const std::string& error, const std::string& message) {
        // This body is shaped like a storage error and goes to failNext, so the client has to take
        // status and message from it.
        return json{{"statusCode", status}, {"error", error}, {"message", message}}.dump();
    }
    // Any compressed copy left: in the reports' scratch root, or at the old, predictable
    // place in the shared temporary folder.
    bool tempM4aLeft() {
        return !std::filesystem::is_empty(rig.tempDir) ||
               std::filesystem::exists(std::filesystem::temp_directory_path() / (base + ".m4a"));
    }

    testkit::LiveAccountRig rig;
    std::string user;
    std::filesystem::path sessions, caf, txt;
};

TEST_F(ReportEndToEnd, ANoteWithASessionStoresBothFilesLinksThemAndWritesOneRow) {
    // send gives back no error on success, so ASSERT_FALSE demands a clean report.
    ASSERT_FALSE(send("The captions stopped after a minute.", caf, txt));

    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(isReportPath(r[0]["audio_path"], base + ".m4a")) << r[0]["audio_path"];
    // The 73 characters compared after this are the user folder, its slash and the report's UUID,
    // given a 36-character user id.
    EXPECT_TRUE(isReportPath(r[0]["transcript_path"], base + ".txt")) << r[0]["transcript_path"];
    // One report, one folder for both of its files.
    EXPECT_EQ(r[0]["audio_path"].get<std::string>().substr(0, 73),
              r[0]["transcript_path"].get<std::string>().substr(0, 73));
    auto m4a = stored(r[0]["audio_path"]);
    auto text = stored(r[0]["transcript_path"]);
    ASSERT_TRUE(m4a && text);
    EXPECT_EQ(m4a->contentType, "audio/mp4");
    EXPECT_EQ(text->contentType, "text/plain");
    EXPECT_EQ(m4a->cacheControl, "max-age=3600");
    EXPECT_EQ(text->cacheControl, "max-age=3600");
    EXPECT_EQ(text->bytes, "Guten Morgen.\nGood morning.\n");
    // Every upload must ask storage not to overwrite, and every signing request asks for the same
    // expiry.
    for (const auto& call : rig.standin->calls("POST", "/storage/v1/object/reports/"))
        EXPECT_EQ(call.headers.at("x-upsert"), "false");
    for (const auto& call : rig.standin->calls("POST", "/storage/v1/object/sign/"))
        EXPECT_EQ(json::parse(call.body)["expiresIn"], 315360000);

    EXPECT_EQ(r[0]["note"], "The captions stopped after a minute.");
    EXPECT_EQ(r[0]["build"], "42");
    // The row carries the upper-case id while storage paths keep the id as returned.
    EXPECT_EQ(r[0]["user_id"], upperAscii(user));

    // The links are absolute and work for anyone who has them.
    httplib::Client anyone(rig.standin->url());
    // A fresh client with no session token fetches each link, so the signature alone must grant
    // access, and each link must start with the backend's own URL.
    for (const auto& [key, object] : {std::pair{"audio_url", m4a}, std::pair{"transcript_url", text}}) {
        auto url = r[0][key].get<std::string>();
        ASSERT_EQ(url.rfind(rig.standin->url() + "/storage/v1/object/sign/reports/", 0), 0u) << url;
        auto res = anyone.Get(url.substr(rig.standin->url().size()));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, object->bytes);
    }
    // What was stored is the recording, as AAC of its length.
    auto stored = rig.dir / "stored.m4a";
    // decodeAudio reads from a path, so the stored bytes go to a file first.
    std::ofstream(stored, std::ios::binary) << m4a->bytes;
    auto decoded = testkit::decodeAudio(stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->codec, AV_CODEC_ID_AAC);
    EXPECT_NEAR(decoded->seconds, 1.25, 1e-3);
    // The compressed copy is gone; the session's own files are untouched.
    EXPECT_FALSE(tempM4aLeft());
    EXPECT_TRUE(std::filesystem::exists(caf));
    EXPECT_TRUE(std::filesystem::exists(txt));
}

TEST_F(ReportEndToEnd, WhatIsAttachedDecidesWhichKeysTheRowHas) {
    // This folder has a transcript-like name, for the case where the path exists but is not a
    // regular file.
    std::filesystem::create_directories(sessions / "folder.txt");
    struct Case {
        const char* what;
        std::string note;
        std::optional<std::filesystem::path> audio, transcript;
        std::set<std::string> keys;
        std::size_t objects;
    };
    // These are the keys every row has, whatever is attached.
    const std::set<std::string> always = {"user_id", "build"};
    auto with = [&](std::set<std::string> extra) {
        extra.insert(always.begin(), always.end());
        return extra;
    };
    // An empty note drops the note key, but a note of only spaces is kept exactly as typed.
    const Case cases[] = {
        {"a note, nothing attached", "Feedback", std::nullopt, std::nullopt, with({"note"}), 0},
        {"a session, no note", "", caf, txt,
         with({"audio_path", "audio_url", "transcript_path", "transcript_url"}), 2},
        {"a session without a transcript", "x", caf, std::nullopt, with({"note", "audio_path", "audio_url"}), 1},
        {"a session whose recording is missing", "x", std::nullopt, txt,
         with({"note", "transcript_path", "transcript_url"}), 1},
        {"a transcript that can't be read", "x", std::nullopt, sessions / "gone.txt", with({"note"}), 0},
        {"a transcript that is a folder", "x", std::nullopt, sessions / "folder.txt", with({"note"}), 0},
        {"a note of spaces only", "   ", std::nullopt, std::nullopt, with({"note"}), 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case its own session, so stored names never collide (storage doesn't overwrite).
        const auto name = "case" + std::to_string(++n);
        // Only regular files are copied, as caseN with their own extension. Missing paths and
        // folders pass through unchanged, so sendReport sees them as given.
        auto copy = [&](const std::optional<std::filesystem::path>& file) -> std::optional<std::filesystem::path> {
            if (!file || !std::filesystem::is_regular_file(*file)) return file;
            auto to = sessions / (name + file->extension().string());
            std::filesystem::copy_file(*file, to);
            return to;
        };
        auto error = send(c.note, copy(c.audio), copy(c.transcript));
        EXPECT_FALSE(error) << error->description();
        auto r = rows();
        // Every case, even one with nothing attached, must add exactly one row, so the table holds
        // n rows after case n.
        ASSERT_EQ(r.size(), static_cast<std::size_t>(n));
        std::set<std::string> keys;
        // id and created_at are left out of the comparison because the report itself doesn't send
        // them.
        for (const auto& [k, v] : r.back().items())
            if (k != "id" && k != "created_at") keys.insert(k);
        EXPECT_EQ(keys, c.keys);
        if (r.back().contains("note")) {
            EXPECT_EQ(r.back()["note"], c.note);
        }
        std::size_t objects = 0;
        // Counting only this case's names keeps earlier cases' uploads out of the total.
        for (const auto& o : rig.standin->objects())
            if (isReportPath(o.name, name + ".m4a") || isReportPath(o.name, name + ".txt")) ++objects;
        EXPECT_EQ(objects, c.objects);
    }
}

TEST_F(ReportEndToEnd, ARecordingThatCantBeCompressedFailsTheReportBeforeAnyUpload) {
    // Text with a .caf name, a missing path and a zero-length tone together hit both export
    // messages.
    std::ofstream(sessions / "notes.caf") << "not audio";
    const auto silent = sessions / "silent.caf";
    ASSERT_TRUE(testkit::writeCafTone(silent, 48000, 0));
    struct Case {
        std::filesystem::path recording;
        std::string message;
    };
    const Case cases[] = {
        {sessions / "notes.caf", "Couldn't prepare the recording for upload."},
        {sessions / "missing.caf", "Couldn't prepare the recording for upload."},
        {silent, "Couldn't compress the recording (status 4)."},
    };
    for (const auto& c : cases) {
        auto error = send("note", c.recording, txt);
        ASSERT_TRUE(error) << c.recording;
        EXPECT_EQ(error->kind, AccountError::Kind::exportFailed);
        EXPECT_EQ(error->description(), c.message);
    }
    // No private place for the compressed copy: nothing is compressed anywhere else.
    rig.tempDir = rig.dir / "a-file";
    std::ofstream(rig.tempDir) << "x";
    rig.launch();
    auto error = send("note", caf, txt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Couldn't prepare the recording for upload.");
    // The export must not fall back to the shared temporary folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / (base + ".m4a")));

    // These checks cover all four sends above: none reached storage or the table.
    EXPECT_TRUE(rig.standin->objects().empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(rig.standin->calls("POST", "/storage/").empty());
}

TEST_F(ReportEndToEnd, AFailedRecordingUploadRemovesTheCompressedCopyAndWritesNoRow) {
    // The HTTP status is 400 but the body's statusCode is "500"; the error's status of 500 shows
    // it is read from the body.
    rig.standin->failNext(BackendStandin::Route::upload, 400, storageError("500", "InternalError", "Internal Server Error"));
    auto error = send("first", caf, txt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 500);
    EXPECT_FALSE(tempM4aLeft());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(rig.standin->objects().empty());
}

// Sending again after a partial failure works: the second try stores its own objects
// instead of colliding with what the first left (storage never overwrites).
TEST_F(ReportEndToEnd, AFailedTranscriptUploadKeepsTheRecordingAndTheNextTrySucceeds) {
    // The checks below expect the first upload, the recording, to go through and the next, the
    // transcript, to fail.
    rig.standin->failNext(BackendStandin::Route::upload, 400, storageError("500", "InternalError", "Internal Server Error"),
                          1);
    auto error = send("both", caf, txt);
    ASSERT_TRUE(error);
    // The description is the body's message field.
    EXPECT_EQ(error->description(), "Internal Server Error");
    ASSERT_EQ(rig.standin->objects().size(), 1u);
    const auto first = rig.standin->objects()[0].name;
    EXPECT_TRUE(isReportPath(first, base + ".m4a"));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(tempM4aLeft());

    // The user presses "Failed — click to retry".
    auto again = send("both", caf, txt);
    EXPECT_FALSE(again) << again->description();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    // The retry gets a fresh report folder, so its recording path differs from the one the first
    // try left.
    EXPECT_NE(r[0]["audio_path"], first);
    ASSERT_TRUE(stored(r[0]["audio_path"]) && stored(r[0]["transcript_path"]));
    EXPECT_EQ(stored(r[0]["transcript_path"])->bytes, "Guten Morgen.\nGood morning.\n");
    // The three objects are the first try's recording plus both files of the retry; nothing was
    // overwritten or removed.
    EXPECT_EQ(rig.standin->objects().size(), 3u);
    for (const auto& call : rig.standin->calls("POST", "/storage/v1/object/reports/"))
        EXPECT_EQ(call.headers.at("x-upsert"), "false");
    EXPECT_FALSE(tempM4aLeft());
}

TEST_F(ReportEndToEnd, CopiesLeftByAnEarlierRunAreRemovedAtTheNextStart) {
    // As a run killed mid-upload leaves them.
    const auto left = rig.tempDir / "report-q7Zt2k";
    std::filesystem::create_directories(left);
    std::ofstream(left / (base + ".m4a")) << "audio of an earlier run";
    rig.launch();
    // Launch removes the leftover folder but keeps the root itself.
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(rig.tempDir));
}

TEST_F(ReportEndToEnd, ALinkThatCantBeMadeOnlyLeavesItsUrlOut) {
    // Only the first signing request fails, which is the recording's, since it is uploaded before
    // the transcript.
    rig.standin->failNext(BackendStandin::Route::sign, 400, storageError("500", "InternalError", "Internal Server Error"));
    ASSERT_FALSE(send("recording link fails", caf, txt));
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(isReportPath(r[0]["audio_path"], base + ".m4a"));
    EXPECT_FALSE(r[0].contains("audio_url"));
    EXPECT_TRUE(r[0].contains("transcript_url"));

    // This report has only a transcript, so its single signing request is the one that fails.
    rig.standin->failNext(BackendStandin::Route::sign, 400, storageError("404", "not_found", "Object not found"));
    std::filesystem::rename(txt, sessions / "other.txt");
    ASSERT_FALSE(send("transcript link fails", std::nullopt, sessions / "other.txt"));
    r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(isReportPath(r[1]["transcript_path"], "other.txt"));
    EXPECT_FALSE(r[1].contains("transcript_url"));
}

TEST_F(ReportEndToEnd, ARefusedRowFailsTheReportAndLeavesTheUploadedFiles) {
    // The body is a database-style error whose code and message should pass into the AccountError.
    rig.standin->failNext(BackendStandin::Route::insert, 500,
                          json{{"code", "57014"}, {"details", nullptr}, {"hint", nullptr},
                               {"message", "canceling statement due to statement timeout"}}
                              .dump());
    auto error = send("note", caf, txt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 500);
    EXPECT_EQ(error->code, "57014");
    EXPECT_EQ(error->description(), "canceling statement due to statement timeout");
    // Both uploads finished before the insert, and the refused row doesn't delete them.
    EXPECT_EQ(rig.standin->objects().size(), 2u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ReportEndToEnd, SignedOutBetweenOpeningTheSheetAndSendingFailsBeforeAnyUpload) {
    bool done = false;
    // Signing out completes through a callback, so the pump waits for it before sending.
    rig.account->signOut([&] { done = true; });
    ASSERT_TRUE(rig.pumpUntil([&] { return done; }));
    auto error = send("note", caf, txt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AccountError::Kind::authenticationRequired);
    // The sign-in check comes before any export or upload, so nothing is compressed or sent.
    EXPECT_TRUE(rig.standin->calls("POST", "/storage/").empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(tempM4aLeft());
}

}  // namespace
}  // namespace quelm
