#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// Base64 with the standard alphabet and '=' padding, on one line.
std::string base64Encode(std::string_view bytes);
// Strict standard Base64 (padding required, no line breaks); nothing when malformed.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quelm
