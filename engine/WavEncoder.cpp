// WAV body. (Stub until the wire work lands.)
#include "WavEncoder.h"

namespace quelm {

std::string encodeWav(std::string_view pcm, int) { return std::string(pcm); }

}  // namespace quelm
