#pragma once

#include <string>
#include <string_view>

namespace quelm {

// A 44-byte RIFF/WAVE header (16-bit mono PCM at `rate`) followed by the PCM.
std::string encodeWav(std::string_view pcm, int rate = 16000);

}  // namespace quelm
