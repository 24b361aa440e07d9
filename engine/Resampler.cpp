#include "engine/Resampler.h"

#include "engine/Pcm16.h"

namespace quelm {

Resampler::Resampler(int sourceRate)
    : ratio_(sourceRate > 0 ? sourceRate / static_cast<double>(outRate) : 1.0), due_(ratio_) {}

void Resampler::process(std::string_view chunk, std::string& out) {
    using pcm16::putSample;
    using pcm16::sampleAt;
    const std::size_t samples = pcm16::samplesIn(chunk);
    if (samples == 0) return;
    const char* bytes = chunk.data();
    const double ratio = ratio_;
    const std::size_t base = out.size();
    const std::size_t most = ratio >= 1.0 ? samples : samples * (static_cast<std::size_t>(1.0 / ratio) + 2);
    out.resize(base + most * 2);
    char* to = out.data() + base;

    double a = sum_;
    int count = count_;
    double due = due_;
    if (ratio >= 1.0) {
        // Box average over a fractional number of input samples, so the output keeps
        // exactly 16 kHz on average whatever the source rate.
        for (std::size_t i = 0; i < samples; ++i) {
            a += sampleAt(bytes, i);
            ++count;
            if (count >= due) {
                putSample(to, a / count);
                to += 2;
                due += ratio - count;
                a = 0;
                count = 0;
            }
        }
    } else {
        // Sources below 16 kHz are widened by linear interpolation; averaging could
        // only pass them through at their own rate.
        for (std::size_t i = 0; i < samples; ++i) {
            const double s = sampleAt(bytes, i);
            if (count == 0) {
                a = s;
                count = 1;
                due = 0;
                continue;
            }
            while (due < 1.0) {
                putSample(to, a + (s - a) * due);
                to += 2;
                due += ratio;
            }
            due -= 1.0;
            a = s;
        }
    }
    sum_ = a;
    count_ = count;
    due_ = due;
    out.resize(static_cast<std::size_t>(to - out.data()));
}

}  // namespace quelm
