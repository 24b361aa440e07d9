#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// Exactly what a session listens to: the default output or input (following the
// user's default), one output device, one microphone, or one application's sound.
// Its identifier is stable across runs: "system", "mic", "output:NAME",
// "mic:NAME" or "app:NAME" (a device's server name, an application's name).
struct InputChoice {
    enum class Kind { defaultOutput, defaultInput, output, mic, application };

    Kind kind = Kind::defaultOutput;
    std::string name;  // empty for the two defaults

    static InputChoice system() { return {}; }
    static InputChoice microphone() { return {Kind::defaultInput, {}}; }

    // The identifier above; parse() reads it back, nothing for anything else.
    std::string id() const;
    static std::optional<InputChoice> parse(std::string_view id);

    // Microphones are heard in windows; outputs and applications by utterance.
    bool isMicrophone() const { return kind == Kind::defaultInput || kind == Kind::mic; }
    bool isDefault() const { return kind == Kind::defaultOutput || kind == Kind::defaultInput; }
    // The default of the same kind: what is used when the chosen one is missing.
    InputChoice defaultOfKind() const { return isMicrophone() ? microphone() : system(); }

    bool operator==(const InputChoice&) const = default;
};

// One thing the sound server offers to listen to right now.
struct InputEntry {
    InputChoice choice;
    std::string label;  // a device's description, an application's name
    std::string icon;   // a freedesktop icon name, when the application gives one

    bool operator==(const InputEntry&) const = default;
};

}  // namespace quelm
