#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quelm::testkit {

// Writes a CAF recording as the session recorder does (16-bit PCM, mono): a 440 Hz tone
// at about a third of full scale, `seconds` long. Returns false when it can't.
inline bool writeCafTone(const std::filesystem::path& file, int rate, double seconds, int channels = 1) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    std::vector<short> pcm(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<std::size_t>(i * channels + c)] =
                static_cast<short>(10000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
    bool ok = sf_writef_short(f, pcm.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

}  // namespace quelm::testkit
