#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quelm {

// Cuts 16 kHz speech into utterances at its pauses. The audio is judged in 100 ms
// frames against the loudest two-second block of the last ten seconds; an utterance
// opens with a lead-in before its first speech, closes a little after its last once
// 1.5 s have been quiet, and is cut at its quietest frame once it reaches 8 s. An
// utterance under 3 s is held: it joins the next one when that opens within 3 s of
// its end, or goes alone once 3 s have passed. A plain value: the owner guards it.
class UtteranceSegmenter {
public:
    static constexpr int frameSamples = 1600;

    // Frames [start, end) since the start of the run.
    struct Cut {
        int start = 0;
        int end = 0;
        bool operator==(const Cut&) const = default;
    };
    struct Event {
        enum class Kind { speechStarted, speechEnded, cut };
        Kind kind;
        Cut cut;  // for `cut`
    };

    // Takes the next samples (16-bit little-endian bytes); appends what they caused, in order.
    void feed(std::string_view pcm16, std::vector<Event>& events);
    // A held utterance that nothing joined within 3 s, to be sent alone.
    std::optional<Cut> releaseHeld();
    // The run ends: what is open or held, up to the newest complete frame.
    std::optional<Cut> flush();

    std::size_t frameCount() const { return levels_.size(); }
    // The RMS of each complete frame so far.
    const std::vector<double>& frameLevels() const { return levels_; }
    // The first frame of the open utterance, if one is open.
    std::optional<int> openSince() const { return start_; }
    std::optional<Cut> held() const { return held_; }
    // Whether the newest frame counted as speech.
    bool heardSpeech() const { return lastWasSpeech_; }

private:
    void step(double level, std::vector<Event>& events);
    double referenceLevel(std::size_t i) const;
    std::optional<std::pair<int, int>> unjudgedSpeech(int i, double ref) const;
    void close(int s, int e, std::vector<Event>& events);

    std::vector<double> levels_;
    double sum_ = 0;
    int summed_ = 0;
    std::optional<int> start_;
    int lastSpeech_ = 0;
    std::optional<Cut> held_;
    // Frames before this one belong to an utterance already closed: never judged again.
    int rejudgeFrom_ = 0;
    bool lastWasSpeech_ = false;
};

}  // namespace quelm
