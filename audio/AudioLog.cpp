/*
 * One atomic function pointer, so any thread sets, tests or calls the writer without a lock.
 */
#include "audio/AudioLog.h"

#include <atomic>

namespace quelm::AudioLog {

namespace {
std::atomic<Writer> writer_{nullptr};
}

void setWriter(Writer writer) { writer_.store(writer, std::memory_order_release); }

bool on() { return writer_.load(std::memory_order_acquire) != nullptr; }

void write(std::string_view message) {
    // Loaded once, so a writer cleared meanwhile is not called as null.
    if (const Writer w = writer_.load(std::memory_order_acquire)) w(message);
}

}  // namespace quelm::AudioLog
