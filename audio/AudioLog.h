#pragma once

#include <string_view>

namespace quelm {

// The audio library's diagnostics (streams started, failed and moved), for whoever wants them: the
// app passes them to its log category. Nothing is written until a writer is set.
// Messages never carry tokens, keys, audio or caption text.
namespace AudioLog {

using Writer = void (*)(std::string_view message);

// Null turns the diagnostics off again. Any thread may write.
void setWriter(Writer writer);
// Whether a writer is set: callers skip building a message when none is.
bool on();
void write(std::string_view message);

}  // namespace AudioLog

}  // namespace quelm
