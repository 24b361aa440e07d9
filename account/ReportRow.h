#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quelm {

// One row of the "reports" table. Absent values are left out of the JSON, never null.
struct ReportRow {
    std::string userId;  // the UUID in the form the row carries (upper-case, as the designed client sends it)
    std::optional<std::string> note;
    std::optional<std::string> audioPath;
    std::optional<std::string> transcriptPath;
    std::optional<std::string> audioUrl;
    std::optional<std::string> transcriptUrl;
    std::string build = "?";

    nlohmann::ordered_json toJson() const;
};

}  // namespace quelm
