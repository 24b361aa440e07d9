// Fresh-audio windows. (Stub until the segmentation work lands.)
#include "RollingAudioRequests.h"

#include "PcmBuffer.h"

namespace quelm {

void RollingAudioRequests::record(std::int64_t, std::int64_t, bool) {}
std::optional<RollingAudioRequests::Window> RollingAudioRequests::nextWindow(const PcmBuffer&, bool) const {
    return std::nullopt;
}

}  // namespace quelm
