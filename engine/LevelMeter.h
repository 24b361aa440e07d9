#pragma once

#include "engine/Mode.h"

#include <optional>
#include <string_view>

namespace quelm {

// Levels of 16 kHz speech, and the listening mode they lead to: near, far (faint
// sound, a stronger model) or can't hear (faint and unanswered: only probes go out).
// Reports a mode only when it changes.
class LevelMeter {
public:
    // Below this RMS a stretch is silence.
    static constexpr double silenceRms = 40.0;

    // Level measures on 16-bit PCM bytes (full scale 32768).
    static double rms(std::string_view audio);
    // The loudest two-second block, counted from the start; a short last block counts alone.
    static double blockPeakRms(std::string_view audio);
    // The speaker paused: the last 1.5 s fell below a quarter of the loudest block of
    // the (at least three seconds of) audio.
    static bool pausedAtEnd(std::string_view audio);

    enum class Step { regular, final };
    struct Gate {
        bool send = false;
        std::optional<Mode> changed;  // the mode to report, when it changed
    };
    // Whether a window step sends its audio. Half a second or less, or silence, never
    // goes out; in can't-hear only every fourth window does, and the final one.
    Gate gate(std::string_view audio, Step step);
    // A window sent in far mode was answered: with speech, or empty.
    std::optional<Mode> farAnswered(bool heard);
    // Utterance requests always go in near mode.
    std::optional<Mode> utteranceSent() { return report(Mode::near); }

    bool isFar() const { return far_; }

private:
    std::optional<Mode> report(Mode mode);

    bool far_ = false;
    int emptyFarAnswers_ = 0;
    int probeCounter_ = 0;
    std::optional<Mode> lastMode_;
};

}  // namespace quelm
