// Answers of the listen-translate endpoint. (Stub until the wire work lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::handleWindowResponse(int, int, std::optional<WindowRecord>, bool, const HttpResponse&) {}
void WindowTranslator::handleUtteranceResponse(int, const std::vector<std::string>&, const HttpResponse&) {}
WindowTranslator::ParsedAnswer WindowTranslator::parseAnswer(std::string_view, bool) { return {}; }
bool WindowTranslator::prologue(int, const std::optional<WindowRecord>&, const HttpResponse&) { return false; }
void WindowTranslator::serviceError(const std::string&) {}
void WindowTranslator::serviceSuccess() {}
void WindowTranslator::finishCheck() {}

}  // namespace quelm
