#pragma once

#include "account/AccountError.h"
#include "account/BackendClient.h"
#include "account/ReportRow.h"
#include "account/Result.h"
#include "engine/Scheduler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelm {

class ReportScratch;

// Sends one problem report: compresses and uploads the recording, uploads the transcript,
// gets long-lived signed links to both and records the report as one row. Each step
// waits for the one before; the first fatal failure ends the report. Main thread.
//
// Each report stores its files under the user's folder in a folder of its own, named by
// a fresh UUID (<user>/<report>/<base>.m4a), so sending again after a partial failure
// never collides with what the first try stored (storage doesn't overwrite). The
// compressed recording is made in a private scratch folder of the report's own, removed
// once uploaded, on failure, and at the latest when the ReportUpload goes.
class ReportUpload {
public:
    // Compresses `recording` into `folder` (the report's private scratch folder; empty
    // when no scratch root was given) and calls `done` with the file, on the main thread.
    using Exporter = std::function<void(const std::filesystem::path& recording, const std::filesystem::path& folder,
                                        std::function<void(Result<std::filesystem::path>)> done)>;
    using Done = std::function<void(std::optional<AccountError>)>;

    static constexpr const char* bucket = "reports";
    static constexpr const char* table = "reports";
    // 3,650 days: the links outlive any triage of the report.
    static constexpr std::int64_t linkLifetime = 315360000;

    // `build` is the program's build number, or nothing ("?" is sent). Scratch folders
    // are made in `scratchRoot` (see ReportScratch).
    ReportUpload(BackendClient& client, Scheduler& scheduler, Exporter exporter, std::optional<std::string> build,
                 std::filesystem::path scratchRoot = {});
    ~ReportUpload();
    ReportUpload(const ReportUpload&) = delete;
    ReportUpload& operator=(const ReportUpload&) = delete;

    // `userId` is the signed-in user's id, or nothing when signed out.
    void send(const std::optional<std::string>& userId, std::string note,
              std::optional<std::filesystem::path> audio, std::optional<std::filesystem::path> transcript,
              Done done);

private:
    struct Run;
    void sendRecording(const std::shared_ptr<Run>& run);
    void sendTranscript(const std::shared_ptr<Run>& run);
    void insertRow(const std::shared_ptr<Run>& run);
    void fail(const std::shared_ptr<Run>& run, AccountError error);

    BackendClient& client_;
    Scheduler& scheduler_;
    Exporter exporter_;
    std::string build_;
    std::filesystem::path scratchRoot_;
    // Reports under way, so their scratch folders go with this object at the latest.
    std::vector<std::weak_ptr<Run>> runs_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace quelm
