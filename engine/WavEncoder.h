#pragma once

#include <string>
#include <string_view>

namespace quelm {

// A 44-byte RIFF/WAVE header (16-bit mono PCM at `rate`) followed by the PCM.
// An odd trailing byte is left out, so the data chunk always holds whole samples
// and its size agrees with the block align of 2.
std::string encodeWav(std::string_view pcm, int rate = 16000);

}  // namespace quelm
