/*
 * Builds a complete WAV file in memory: a fixed 44-byte header written field by field in
 * little-endian order, followed by the sample bytes.
 */
#include "engine/WavEncoder.h"

#include <cstdint>

namespace quelm {

namespace {

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::string encodeWav(std::string_view pcm, int rate) {
    // Clearing the low bit drops an odd trailing byte, so 5 bytes of PCM give a 4-byte data chunk.
    const std::size_t dataBytes = pcm.size() & ~std::size_t{1};
    const auto sampleRate = static_cast<std::uint32_t>(rate);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data header (8) add up to 36.
    put32(out, static_cast<std::uint32_t>(dataBytes + 36));
    out += "WAVE";
    out += "fmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, sampleRate);
    put32(out, sampleRate * 2);  // byte rate
    put16(out, 2);               // block align
    put16(out, 16);              // bits per sample
    out += "data";
    put32(out, static_cast<std::uint32_t>(dataBytes));
    out.append(pcm.data(), dataBytes);
    return out;
}

}  // namespace quelm
