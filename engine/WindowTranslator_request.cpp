// Requests to the listen-translate endpoint. (Stub until the wire work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::tick(bool, bool) {}
void WindowTranslator::sendUtterance(std::string) {}
std::string WindowTranslator::requestUrl(bool, const std::string&) const { return {}; }
std::string WindowTranslator::contextHeader() const { return {}; }
std::string WindowTranslator::priorHeader(std::vector<std::string>&) const { return {}; }
std::string WindowTranslator::shownHeader(bool) const { return {}; }
std::pair<std::string, std::string> WindowTranslator::encodeBody(const std::string&) { return {}; }

}  // namespace quelm
