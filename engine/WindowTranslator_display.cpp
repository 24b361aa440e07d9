// Display queue, drafts and pacing. (Stub until the caption-assembly work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::queueLine(const std::string&, const std::string&, std::optional<int>, bool) {}
void WindowTranslator::startReleaseTimer() {}
void WindowTranslator::releaseItem(const DisplayItem&) {}
void WindowTranslator::upsertQueued(const DisplayItem&) {}
void WindowTranslator::showInterim(const std::string&, const std::string&) {}
void WindowTranslator::clearInterim(bool) {}
void WindowTranslator::landPending(const std::string&, const std::string&, std::optional<int>, double) {}
void WindowTranslator::checkStall() {}
void WindowTranslator::enforcePendingLimit() {}
void WindowTranslator::retireDraft() {}
void WindowTranslator::flushAll() {}
void WindowTranslator::updateWorking() {}

}  // namespace quelm
