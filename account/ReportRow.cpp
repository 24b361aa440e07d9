/*
 * Builds the row as JSON with keys in a fixed order: user_id, then the optional fields that are
 * set, then build. ordered_json keeps insertion order.
 */
#include "account/ReportRow.h"

namespace quelm {

nlohmann::ordered_json ReportRow::toJson() const {
    nlohmann::ordered_json j;
    j["user_id"] = userId;
    auto put = [&j](const char* key, const std::optional<std::string>& value) {
        if (value) j[key] = *value;
    };
    put("note", note);
    put("audio_path", audioPath);
    put("transcript_path", transcriptPath);
    put("audio_url", audioUrl);
    put("transcript_url", transcriptUrl);
    j["build"] = build;
    return j;
}

}  // namespace quelm
