#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// Exactly what a session listens to: the default output or input (following the
// user's default), one output device, one microphone, one application's sound, or
// both defaults at once (this computer's audio and the microphone, each heard by
// its own engine). Its identifier is stable across runs: "system", "mic", "both",
// "output:NAME", "mic:NAME" or "app:NAME" (a device's server name, an application's name).
struct InputChoice {
    enum class Kind { defaultOutput, defaultInput, output, mic, application, both };

    Kind kind = Kind::defaultOutput;
    std::string name;  // empty for the two defaults

    static InputChoice system() { return {}; }
    static InputChoice microphone() { return {Kind::defaultInput, {}}; }
    static InputChoice both() { return {Kind::both, {}}; }

    // The identifier above; parse() reads it back, nothing for anything else.
    std::string id() const;
    static std::optional<InputChoice> parse(std::string_view id);

    // Microphones are heard in windows; outputs and applications by utterance.
    bool isMicrophone() const { return kind == Kind::defaultInput || kind == Kind::mic; }
    bool isBoth() const { return kind == Kind::both; }
    // The defaults (and both of them at once) follow the user's devices: they are never missing.
    bool isDefault() const { return kind == Kind::defaultOutput || kind == Kind::defaultInput || kind == Kind::both; }
    // The default of the same kind: what is used when the chosen one is missing.
    InputChoice defaultOfKind() const { return isBoth() ? both() : isMicrophone() ? microphone() : system(); }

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
