#pragma once

namespace quelm {

// Listening mode: normal, faint sound (stronger model), too faint to hear.
enum class Mode { near, far, cantHear };

inline const char* modeName(Mode m) {
    switch (m) {
        case Mode::near: return "near";
        case Mode::far: return "far";
        case Mode::cantHear: return "cantHear";
    }
    return "near";
}

}  // namespace quelm
