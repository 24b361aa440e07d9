#pragma once

#include <string>
#include <string_view>

namespace quelm {

// True for the 8-4-4-4-12 hexadecimal form of a UUID, in either case.
bool isUuidText(std::string_view s);
std::string lowerAscii(std::string_view s);
std::string upperAscii(std::string_view s);

}  // namespace quelm
