#pragma once

#include <string>
#include <string_view>

namespace quelm {

// Turns a source's PCM into 16 kHz: a box average over a fractional number of input
// samples from faster sources, linear interpolation from slower ones. Keeps its
// place across chunks, so the chunking never changes the output.
class Resampler {
public:
    static constexpr int outRate = 16000;

    explicit Resampler(int sourceRate = outRate);

    // Appends the 16 kHz samples for the chunk's whole samples (an odd last byte is ignored).
    void process(std::string_view chunk, std::string& out);
    // Input samples per output sample; a source with no usable rate counts as 16 kHz.
    double ratio() const { return ratio_; }

private:
    double ratio_;
    // Faster sources: the running sum, its count and the fractional length of the
    // current box. Slower: the previous input, whether there is one, and how far past
    // it the next output lies.
    double sum_ = 0;
    int count_ = 0;
    double due_;
};

}  // namespace quelm
