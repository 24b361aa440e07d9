// Utterance segmentation. (Stub until the segmentation work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::frameFeed(const std::string&) {}
void WindowTranslator::frameStep(double) {}
double WindowTranslator::referenceLevel(std::size_t) const { return 0; }
void WindowTranslator::closeUtterance(int, int) {}
std::optional<std::string> WindowTranslator::cutSegment(int, int) { return std::nullopt; }
void WindowTranslator::sendSegment(int, int) {}
void WindowTranslator::releaseHeldUtterance() {}
std::optional<std::string> WindowTranslator::flushUtterance() { return std::nullopt; }

}  // namespace quelm
