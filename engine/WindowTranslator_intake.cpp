// Intake, levels and far mode. (Stub until the engine core lands.)
#include "WindowTranslator.h"

namespace quelm {

void WindowTranslator::feed(std::string_view) {}
void WindowTranslator::resample(const char*, std::size_t, std::string&) {}
bool WindowTranslator::levelGate(std::string_view, bool) { return false; }
void WindowTranslator::checkPauseLanding() {}
double WindowTranslator::rms(std::string_view) { return 0; }
double WindowTranslator::blockPeakRms(std::string_view) { return 0; }

}  // namespace quelm
