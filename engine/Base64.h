#pragma once

#include <string>
#include <string_view>

namespace quelm {

// Base64 with the standard alphabet and '=' padding, on one line.
std::string base64Encode(std::string_view bytes);

}  // namespace quelm
