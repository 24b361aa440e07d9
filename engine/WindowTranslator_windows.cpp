// Speech-detector results for fresh-audio windows. (Stub until the segmentation work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::onDetectorReport(int, std::int64_t, std::int64_t, std::optional<bool>) {}

}  // namespace quelm
