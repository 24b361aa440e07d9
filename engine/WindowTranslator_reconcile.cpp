// Verdicts and reconciliation. (Stub until the caption-assembly work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::applyWindowPairs(const std::vector<Pair>&, int, std::optional<int>, int, bool) {}
bool WindowTranslator::land(const std::string&, const std::string&, std::optional<int>, bool) { return false; }
WindowTranslator::Judgement WindowTranslator::judgeLocally(const std::string&, const std::string&) { return {}; }
WindowTranslator::Judgement WindowTranslator::continuationOf(std::size_t, const std::string&, const std::string&,
                                                             const TokenSet&) {
    return {};
}
WindowTranslator::Judgement WindowTranslator::applyVerdict(const Verdict&, const std::string&, const std::string&) {
    return {};
}
std::optional<WindowTranslator::Judgement> WindowTranslator::checkFreshVerdict(const std::string&, const std::string&,
                                                                               const TokenSet&) {
    return std::nullopt;
}
bool WindowTranslator::isRecentDuplicate(const std::string&, bool) const { return false; }
bool WindowTranslator::isMostlyShown(const std::string&) const { return false; }
void WindowTranslator::touchRecent(std::size_t, std::optional<RecentEntry>) {}
void WindowTranslator::appendRecent(RecentEntry) {}
bool WindowTranslator::related(const std::string&, const std::string&) const { return false; }
void WindowTranslator::applyConfirmation(const std::vector<Pair>&, const std::vector<Pair>&) {}
bool WindowTranslator::reviseEarlyRows(const std::string&, const std::string&, std::optional<int>, bool) {
    return false;
}

}  // namespace quelm
