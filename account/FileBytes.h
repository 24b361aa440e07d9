#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quelm {

// The whole content of a regular file, or nothing when it can't be read (missing, a
// folder, unreadable). Never throws.
std::optional<std::string> readFileBytes(const std::filesystem::path& file);

}  // namespace quelm
