/*
 * Unit tests for ReportUpload and ReportScratch, using the test kit's fake HTTP client and manual
 * scheduler. ReportUpload takes a client, a scheduler, an exporter callback, a build string and a
 * scratch root. Its send runs the exporter into a fresh folder under the root, then makes uploads,
 * signing requests and a row insert, each only after the scheduler runs and the fake client holds
 * a response. The tests check those requests' URLs, headers and bodies, and that the copy's folder
 * is private, unpredictably named and removed on every outcome. ReportScratch is tested for
 * removing stale folders and for picking its default root from environment variables.
 */
#include "tests/account/BackendTestKit.h"
#include "account/ReportScratch.h"
#include "account/ReportUpload.h"
#include "account/UuidText.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quelm {
namespace {

using namespace testkit;

// The paths and the row a report produces, with every service call answered "yes".
TEST(ReportUpload, NamesTheFolderInLowerCaseAndTheRowInTheEncodersUuidForm) {
    // The client is restored from stored tokens expiring an hour after the kit's epoch; start plus
    // a scheduler run lets it load them.
    ClientRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.client.start();
    rig.scheduler.runUntilIdle();

    auto dir = std::filesystem::temp_directory_path() / ("quelm-report-unit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto m4a = dir / "quelm-en-de-2026-01-05_09-30.m4a";
    const auto txt = dir / "quelm-en-de-2026-01-05_09-30.txt";
    std::ofstream(m4a) << "m4a";
    std::ofstream(txt) << "Hello\nHallo\n";

    // This exporter ignores the source and folder and hands back the prepared m4a at once. The
    // build is left unset, and the row below shows it as "?".
    ReportUpload reports(rig.client, rig.scheduler,
                         [&](const std::filesystem::path&, const std::filesystem::path&,
                             std::function<void(Result<std::filesystem::path>)> done) { done(m4a); },
                         std::nullopt);
    std::optional<std::optional<AccountError>> outcome;
    // The note is empty, so the expected row below has no note key.
    reports.send("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "", dir / "quelm-en-de-2026-01-05_09-30.caf", txt,
                 [&](std::optional<AccountError> e) { outcome = e; });
    // Each round answers the latest request according to its URL, until the callback fires.
    while (!outcome) {
        rig.scheduler.runUntilIdle();
        const auto& r = rig.last();
        if (r.url.find("/object/sign/") != std::string::npos) {
            // "/object/sign/" is 13 characters, so +12 keeps its trailing slash. For
            // .../object/sign/reports/u/r/f.m4a the path is "/reports/u/r/f.m4a", and the answer
            // is "/object/sign/reports/u/r/f.m4a?token=t".
            auto path = r.url.substr(r.url.find("/object/sign/") + 12);
            rig.http.respondNext(FakeHttpClient::ok(R"({"signedURL":"/object/sign)" + path + R"(?token=t"})"));
        } else if (r.url.find("/rest/v1/") != std::string::npos) {
            // A bare 201 accepts the row insert.
            rig.http.respondNext(FakeHttpClient::status(201));
        } else {
            rig.http.respondNext(FakeHttpClient::ok(R"({"Id":"1","Key":"k"})"));
        }
        rig.scheduler.runUntilIdle();
    }
    EXPECT_FALSE(outcome->has_value());

    // Under the user's folder in lower case, in a folder of the report's own.
    const std::string user = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    // The five requests come in this order: recording upload, its signing, transcript upload, its
    // signing, row insert.
    ASSERT_EQ(rig.http.count(), 5u);
    const auto prefix = projectUrl + "/storage/v1/object/reports/" + user + "/";
    ASSERT_EQ(rig.http.request(0).url.rfind(prefix, 0), 0u);
    // The report's folder name is the 36 characters after the user's folder.
    const auto report = rig.http.request(0).url.substr(prefix.size(), 36);
    EXPECT_TRUE(isUuidText(report));
    EXPECT_EQ(report, lowerAscii(report));
    const std::string folder = user + "/" + report;
    EXPECT_EQ(rig.http.request(0).url, projectUrl + "/storage/v1/object/reports/" + folder + "/quelm-en-de-2026-01-05_09-30.m4a");
    EXPECT_EQ(FakeHttpClient::header(rig.http.request(0), "content-type"), "audio/mp4");
    EXPECT_EQ(rig.http.request(0).body, "m4a");
    EXPECT_EQ(rig.http.request(2).url, projectUrl + "/storage/v1/object/reports/" + folder + "/quelm-en-de-2026-01-05_09-30.txt");
    EXPECT_EQ(FakeHttpClient::header(rig.http.request(2), "content-type"), "text/plain");
    EXPECT_EQ(rig.http.request(2).body, "Hello\nHallo\n");
    // Only the recording's signing body is checked here; its expiry matches what the end-to-end
    // tests expect of every signing request.
    EXPECT_EQ(nlohmann::json::parse(rig.http.request(1).body)["expiresIn"], 315360000);

    auto row = nlohmann::json::parse(rig.http.request(4).body);
    // The signed URLs become absolute under the project's /storage/v1. user_id keeps the form it
    // was given, while the paths use the lower-case id.
    EXPECT_EQ(row, (nlohmann::json{
                       {"user_id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
                       {"audio_path", folder + "/quelm-en-de-2026-01-05_09-30.m4a"},
                       {"transcript_path", folder + "/quelm-en-de-2026-01-05_09-30.txt"},
                       {"audio_url", projectUrl + "/storage/v1/object/sign/reports/" + folder +
                                         "/quelm-en-de-2026-01-05_09-30.m4a?token=t"},
                       {"transcript_url", projectUrl + "/storage/v1/object/sign/reports/" + folder +
                                              "/quelm-en-de-2026-01-05_09-30.txt?token=t"},
                       {"build", "?"},
                   }));
    // The compressed copy is gone once uploaded; the transcript is the user's own file.
    EXPECT_FALSE(std::filesystem::exists(m4a));
    EXPECT_TRUE(std::filesystem::exists(txt));
    std::filesystem::remove_all(dir);
}

// lstat reports a symlink's own mode, not its target's. On failure st stays zeroed and the result
// is 0. The mask keeps the permission bits plus setuid, setgid and sticky.
unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Lists a folder's entries so a test can check the folder was left empty.
std::vector<std::filesystem::path> entries(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

struct ScratchRig {
    // The root is cleared first so an earlier run that died can't leave state behind.
    ScratchRig() {
        root = std::filesystem::temp_directory_path() /
               ("quelm-scratch-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // Made open to others, as a careless umask would: the reports close it.
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        rig.client.start();
        rig.scheduler.runUntilIdle();
    }
    ~ScratchRig() { std::filesystem::remove_all(root); }

    // An exporter that writes the compressed copy where it is told, as the real one does.
    ReportUpload::Exporter exporter(bool fails = false) {
        // The callback records every folder it was handed and writes the file before reporting. A
        // failing export therefore still leaves a file for the reports to clean up.
        return [this, fails](const std::filesystem::path&, const std::filesystem::path& folder,
                             std::function<void(Result<std::filesystem::path>)> done) {
            folders.push_back(folder);
            const auto file = folder / "quelm-en-de-2026-01-05_09-30.m4a";
            std::ofstream(file) << "m4a";
            if (fails) {
                done(AccountError::make(AccountError::Kind::exportFailed, "Couldn't compress the recording (status 4)."));
            } else {
                done(file);
            }
        };
    }

    // Starts a report; its outcome so far (none while it waits for the service).
    std::optional<std::optional<AccountError>> send(ReportUpload& reports) {
        // Resetting keeps a call from returning the previous report's outcome.
        outcome.reset();
        reports.send(userId, "note", root / "session.caf", std::nullopt,
                     [this](std::optional<AccountError> e) { outcome = e; });
        rig.scheduler.runUntilIdle();
        // This stays empty while the report waits on an HTTP response. A set outer optional means
        // it finished, with the inner one holding any error.
        return outcome;
    }

    ClientRig rig{storedText("at1", "rt1", epoch + 3600)};
    std::filesystem::path root;
    std::vector<std::filesystem::path> folders;
    std::optional<std::optional<AccountError>> outcome;
};

// The compressed recording is the user's audio: it goes where only they can read it,
// under a name no one can know beforehand, and it never outlives its report.
TEST(ReportUpload, TheCompressedCopyLivesInAFreshPrivateFolderAndGoesOnEveryPath) {
    ScratchRig t;
    {
        ReportUpload reports(t.rig.client, t.rig.scheduler, t.exporter(), "7", t.root);
        // Uploaded and linked: gone.
        EXPECT_FALSE(t.send(reports));
        ASSERT_EQ(t.folders.size(), 1u);
        EXPECT_EQ(t.folders[0].parent_path(), t.root);
        // The rig opened the root to 0755, and the first report narrows it to 0700.
        EXPECT_EQ(modeOf(t.root), 0700u);
        t.rig.http.respondNext(FakeHttpClient::ok(R"({"Id":"1","Key":"k"})"));
        t.rig.scheduler.runUntilIdle();
        // Answering the upload leaves the copy in place, since the signing request comes next.
        EXPECT_TRUE(std::filesystem::exists(t.folders[0]));
        t.rig.http.respondNext(FakeHttpClient::ok(R"({"signedURL":"/object/sign/reports/x?token=t"})"));
        t.rig.scheduler.runUntilIdle();
        // The signed link is the last step, and the copy's folder is gone once it is answered.
        EXPECT_FALSE(std::filesystem::exists(t.folders[0]));

        // Refused upload: gone.
        t.rig.http.respondNext(FakeHttpClient::status(201));
        t.rig.scheduler.runUntilIdle();
        EXPECT_FALSE(t.send(reports));
        ASSERT_EQ(t.folders.size(), 2u);
        EXPECT_NE(t.folders[1], t.folders[0]);
        // Checked while it lives: private, and named unpredictably.
        EXPECT_EQ(modeOf(t.folders[1]), 0700u);
        EXPECT_EQ(t.folders[1].filename().string().rfind("report-", 0), 0u);
        // The name must be at least as long as a "report-XXXXXX" template.
        EXPECT_GE(t.folders[1].filename().string().size(), std::string("report-XXXXXX").size());
        // The body's statusCode marks this upload as refused.
        t.rig.http.respondNext(FakeHttpClient::status(400, R"({"statusCode":"500","error":"x","message":"down"})"));
        t.rig.scheduler.runUntilIdle();
        EXPECT_FALSE(std::filesystem::exists(t.folders[1]));

        // Failed compression: gone, and nothing was sent.
        const auto sent = t.rig.http.count();
        ReportUpload failing(t.rig.client, t.rig.scheduler, t.exporter(true), "7", t.root);
        auto outcome = t.send(failing);
        // The failing exporter finishes at once with an error, so the outcome is already set.
        ASSERT_TRUE(outcome && outcome->has_value());
        EXPECT_EQ(t.rig.http.count(), sent);
        EXPECT_FALSE(std::filesystem::exists(t.folders[2]));

        // The program quits while the upload is under way: gone with it.
        EXPECT_FALSE(t.send(reports));
        ASSERT_EQ(t.folders.size(), 4u);
        EXPECT_TRUE(std::filesystem::exists(t.folders[3]));
    }
    // Destroying the ReportUpload removed the in-flight copy's folder, and nothing else remains in
    // the root.
    EXPECT_FALSE(std::filesystem::exists(t.folders[3]));
    EXPECT_TRUE(entries(t.root).empty());
}

TEST(ReportUpload, ARootThatIsNotAPrivateFolderOfTheUsersFailsTheReportBeforeAnyUpload) {
    ScratchRig t;
    const auto elsewhere = t.root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The cases are a symlink to a real folder and a regular file; neither is a private folder, so
    // both must be refused.
    std::filesystem::create_directory_symlink(elsewhere, t.root / "link");
    std::ofstream(t.root / "file") << "x";
    for (const auto& root : {t.root / "link", t.root / "file"}) {
        SCOPED_TRACE(root);
        ReportUpload reports(t.rig.client, t.rig.scheduler, t.exporter(), "7", root);
        auto outcome = t.send(reports);
        ASSERT_TRUE(outcome && outcome->has_value());
        EXPECT_EQ((*outcome)->kind, AccountError::Kind::exportFailed);
        EXPECT_EQ((*outcome)->description(), "Couldn't prepare the recording for upload.");
    }
    // The exporter never ran, no request was sent, and nothing was written through the link.
    EXPECT_TRUE(t.folders.empty());
    EXPECT_EQ(t.rig.http.count(), 0u);
    EXPECT_TRUE(entries(elsewhere).empty());
}

TEST(ReportScratch, StaleFoldersAreRemovedButNotOnesALiveReportHolds) {
    ScratchRig t;
    // A live scratch folder holding a file sits beside a stale report folder with nested contents
    // and an unrelated file.
    auto live = ReportScratch::create(t.root);
    ASSERT_TRUE(live);
    std::ofstream(live->folder() / "a.m4a") << "in use";
    const auto stale = t.root / "report-Ab12Cd";
    std::filesystem::create_directories(stale / "deeper");
    std::ofstream(stale / "b.m4a") << "left by a crash";
    std::ofstream(t.root / "notes.txt") << "not ours to remove";

    // removeStale must delete the stale folder with its contents while sparing the folder the live
    // ReportScratch holds and the unrelated notes.txt.
    ReportScratch::removeStale(t.root);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live->folder() / "a.m4a"));
    EXPECT_TRUE(std::filesystem::exists(t.root / "notes.txt"));
    const auto folder = live->folder();
    // Dropping the ReportScratch removes its folder.
    live.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Where the copies go: the desktop's runtime folder when it is private, else the user's
// cache folder; never a shared folder such as /tmp.
TEST(ReportScratch, TheRootIsThePrivateRuntimeFolderOrTheUsersCache) {
    ScratchRig t;
    const auto runtime = t.root / "run";
    const auto open = t.root / "run-open";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(open);
    std::filesystem::permissions(runtime, std::filesystem::perms(0700));
    std::filesystem::permissions(open, std::filesystem::perms(0755));
    struct Case {
        const char* runtime;
        const char* cache;
        const char* home;
        std::filesystem::path expected;
    };
    const std::string r = runtime.string(), o = open.string(), c = (t.root / "cache").string(),
                      h = (t.root / "home").string(), missing = r + "/missing";
    // A private runtime folder gets quelm-reports. An open, unset or relative one falls back to
    // the cache home's quelm/reports, and a relative cache home is skipped too. With the runtime
    // folder missing and no cache home, HOME/.cache/quelm/reports is used, and with nothing set
    // the result is an empty path.
    const Case cases[] = {
        {r.c_str(), c.c_str(), h.c_str(), runtime / "quelm-reports"},
        {o.c_str(), c.c_str(), h.c_str(), t.root / "cache" / "quelm" / "reports"},
        {nullptr, c.c_str(), h.c_str(), t.root / "cache" / "quelm" / "reports"},
        {"relative/run", "relative/cache", h.c_str(), t.root / "home" / ".cache" / "quelm" / "reports"},
        {missing.c_str(), nullptr, h.c_str(), t.root / "home" / ".cache" / "quelm" / "reports"},
        {nullptr, nullptr, nullptr, {}},
    };
    // Saves the current values so the environment can be restored after the cases.
    auto keep = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto savedRuntime = keep("XDG_RUNTIME_DIR"), savedCache = keep("XDG_CACHE_HOME"), savedHome = keep("HOME");
    // A null value unsets the variable, so an originally unset variable is restored as unset.
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // Only EXPECTs run in the loop, so a failing case doesn't skip the restoring below.
    for (const auto& k : cases) {
        set("XDG_RUNTIME_DIR", k.runtime);
        set("XDG_CACHE_HOME", k.cache);
        set("HOME", k.home);
        EXPECT_EQ(ReportScratch::defaultRoot(), k.expected) << (k.runtime ? k.runtime : "(unset)");
    }
    set("XDG_RUNTIME_DIR", savedRuntime ? savedRuntime->c_str() : nullptr);
    set("XDG_CACHE_HOME", savedCache ? savedCache->c_str() : nullptr);
    set("HOME", savedHome ? savedHome->c_str() : nullptr);

    // The cache root is made private on first use, parents and all.
    auto scratch = ReportScratch::create(t.root / "home" / ".cache" / "quelm" / "reports");
    ASSERT_TRUE(scratch);
    // Both the root and the fresh folder inside it must be 0700.
    EXPECT_EQ(modeOf(t.root / "home" / ".cache" / "quelm" / "reports"), 0700u);
    EXPECT_EQ(modeOf(scratch->folder()), 0700u);
}

}  // namespace
}  // namespace quelm
