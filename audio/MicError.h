#pragma once

namespace quelm {

// Why the microphone could not be opened.
enum class MicError { denied, noDevice };

// The short lower-case description start() reports.
constexpr const char* describe(MicError e) {
    switch (e) {
    case MicError::denied:
        return "microphone access denied";
    case MicError::noDevice:
        return "no microphone found";
    }
    return "";
}

}  // namespace quelm
