#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace quelm {

// Compresses a session recording for a problem report: the CAF's PCM as AAC-LC in an
// M4A (MPEG-4 audio) file in the report's private scratch folder.
namespace ReportAudio {

// Why an export failed; `message` is also its readable description.
struct ExportError {
    std::string message;
};

// The export could not start (the recording can't be read, or no encoder or muxer).
inline constexpr const char* prepareFailedMessage = "Couldn't prepare the recording for upload.";
// The export ended in another state than completed (status numbers as the design names
// them: 0 unknown, 1 waiting, 2 exporting, 3 completed, 4 failed, 5 cancelled).
std::string statusMessage(int status);

// Synchronous; run it off the main thread. Writes folder/<source stem>.m4a, replacing a
// file already there, and returns its path.
std::variant<std::filesystem::path, ExportError> exportM4a(const std::filesystem::path& source,
                                                          const std::filesystem::path& tempDir);

}  // namespace ReportAudio

}  // namespace quelm
