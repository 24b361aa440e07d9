#include "BackendTestKit.h"
#include "ReportUpload.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quelm {
namespace {

using namespace testkit;

// The paths and the row a report produces, with every service call answered "yes".
TEST(ReportUpload, NamesTheFolderInLowerCaseAndTheRowInTheEncodersUuidForm) {
    ClientRig rig(storedText("at1", "rt1", epoch + 3600));
    rig.client.start();
    rig.scheduler.runUntilIdle();

    auto dir = std::filesystem::temp_directory_path() / ("quelm-report-unit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto m4a = dir / "quelm-en-de-2026-01-05_09-30.m4a";
    const auto txt = dir / "quelm-en-de-2026-01-05_09-30.txt";
    std::ofstream(m4a) << "m4a";
    std::ofstream(txt) << "Hello\nHallo\n";

    ReportUpload reports(rig.client, rig.scheduler,
                         [&](const std::filesystem::path&, std::function<void(Result<std::filesystem::path>)> done) {
                             done(m4a);
                         },
                         std::nullopt);
    std::optional<std::optional<AccountError>> outcome;
    reports.send("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "", dir / "quelm-en-de-2026-01-05_09-30.caf", txt,
                 [&](std::optional<AccountError> e) { outcome = e; });
    while (!outcome) {
        rig.scheduler.runUntilIdle();
        const auto& r = rig.last();
        if (r.url.find("/object/sign/") != std::string::npos) {
            auto path = r.url.substr(r.url.find("/object/sign/") + 12);
            rig.http.respondNext(FakeHttpClient::ok(R"({"signedURL":"/object/sign)" + path + R"(?token=t"})"));
        } else if (r.url.find("/rest/v1/") != std::string::npos) {
            rig.http.respondNext(FakeHttpClient::status(201));
        } else {
            rig.http.respondNext(FakeHttpClient::ok(R"({"Id":"1","Key":"k"})"));
        }
        rig.scheduler.runUntilIdle();
    }
    EXPECT_FALSE(outcome->has_value());

    const std::string folder = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    ASSERT_EQ(rig.http.count(), 5u);
    EXPECT_EQ(rig.http.request(0).url, projectUrl + "/storage/v1/object/reports/" + folder + "/quelm-en-de-2026-01-05_09-30.m4a");
    EXPECT_EQ(FakeHttpClient::header(rig.http.request(0), "content-type"), "audio/mp4");
    EXPECT_EQ(rig.http.request(0).body, "m4a");
    EXPECT_EQ(rig.http.request(2).url, projectUrl + "/storage/v1/object/reports/" + folder + "/quelm-en-de-2026-01-05_09-30.txt");
    EXPECT_EQ(FakeHttpClient::header(rig.http.request(2), "content-type"), "text/plain");
    EXPECT_EQ(rig.http.request(2).body, "Hello\nHallo\n");
    EXPECT_EQ(nlohmann::json::parse(rig.http.request(1).body)["expiresIn"], 315360000);

    auto row = nlohmann::json::parse(rig.http.request(4).body);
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

}  // namespace
}  // namespace quelm
