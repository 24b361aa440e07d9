// Lifecycle. (Stub until the engine core lands.)
#include "WindowTranslator.h"

namespace quelm {

WindowTranslator::WindowTranslator(std::string backend_, TokenProvider token_, Scheduler& scheduler_,
                                   HttpClient& http_, std::shared_ptr<AudioEncoder> encoder_,
                                   SpeechDetectorFactory detectorFactory_)
    : backend(std::move(backend_)),
      token(std::move(token_)),
      scheduler(scheduler_),
      http(http_),
      encoder(std::move(encoder_)),
      detectorFactory(std::move(detectorFactory_)) {}

WindowTranslator::~WindowTranslator() = default;

void WindowTranslator::start(int, const std::string&, const std::string&) {}
void WindowTranslator::finish(std::function<void()> done) {
    if (done) done();
}
void WindowTranslator::completeFinish() {}
void WindowTranslator::stop() {}

}  // namespace quelm
