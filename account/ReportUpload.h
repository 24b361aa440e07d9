#pragma once

#include "AccountError.h"
#include "BackendClient.h"
#include "ReportRow.h"
#include "Result.h"
#include "Scheduler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quelm {

// Sends one problem report: compresses and uploads the recording, uploads the transcript,
// gets long-lived signed links to both and records the report as one row. Each step
// waits for the one before; the first fatal failure ends the report. Main thread.
class ReportUpload {
public:
    using Exporter = std::function<void(const std::filesystem::path& recording,
                                        std::function<void(Result<std::filesystem::path>)> done)>;
    using Done = std::function<void(std::optional<AccountError>)>;

    static constexpr const char* bucket = "reports";
    static constexpr const char* table = "reports";
    // 3,650 days: the links outlive any triage of the report.
    static constexpr std::int64_t linkLifetime = 315360000;

    // `build` is the program's build number, or nothing ("?" is sent).
    ReportUpload(BackendClient& client, Scheduler& scheduler, Exporter exporter, std::optional<std::string> build);

    // `userId` is the signed-in user's id, or nothing when signed out.
    void send(const std::optional<std::string>& userId, std::string note,
              std::optional<std::filesystem::path> audio, std::optional<std::filesystem::path> transcript,
              Done done);

private:
    struct Run;
    void sendRecording(const std::shared_ptr<Run>& run);
    void sendTranscript(const std::shared_ptr<Run>& run);
    void insertRow(const std::shared_ptr<Run>& run);

    BackendClient& client_;
    Scheduler& scheduler_;
    Exporter exporter_;
    std::string build_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace quelm
