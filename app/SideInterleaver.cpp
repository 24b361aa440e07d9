/*
 * Merges system and microphone audio, both 16-bit little-endian mono, into two-channel frames,
 * system first. The microphone is linearly resampled to the output rate, carrying its last sample
 * and fractional position across chunks; push emits only frames both sides have, and flush pads
 * the shorter side with silence and emits the rest.
 */
#include "app/SideInterleaver.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

void appendSamples(std::vector<std::int16_t>& to, std::string_view pcm) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    // A trailing odd byte is dropped.
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        to.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
}

}  // namespace

SideInterleaver::SideInterleaver(int rate, int micRate)
    : rate_(std::max(1, rate)), step_(static_cast<double>(std::max(1, micRate)) / std::max(1, rate)) {}

void SideInterleaver::resampleMic(std::string_view pcm) {
    std::vector<std::int16_t> in;
    if (haveLast_) in.push_back(last_);
    appendSamples(in, pcm);
    if (in.empty()) return;
    if (step_ == 1.0) {
        sides_[1].insert(sides_[1].end(), in.begin() + (haveLast_ ? 1 : 0), in.end());
    } else {
        // Linear interpolation; pos_ counts from in[0], the last sample of the chunk before.
        while (pos_ + 1 < static_cast<double>(in.size())) {
            const auto i = static_cast<std::size_t>(pos_);
            const double f = pos_ - static_cast<double>(i);
            sides_[1].push_back(static_cast<std::int16_t>(std::lround(in[i] * (1 - f) + in[i + 1] * f)));
            pos_ += step_;
        }
        // Shifts pos_ so it counts from this chunk's last sample, which becomes in[0] next time.
        pos_ -= static_cast<double>(in.size() - 1);
    }
    last_ = in.back();
    haveLast_ = true;
}

std::string SideInterleaver::push(bool mic, std::string_view pcm) {
    if (mic)
        resampleMic(pcm);
    else
        appendSamples(sides_[0], pcm);
    const auto slack = static_cast<std::size_t>(slackSeconds * rate_);
    auto& [system, microphone] = sides_;
    // A side ahead by more than slack frames makes the other catch up with zeros, so a silent or
    // stopped source holds the output back no longer than that.
    if (system.size() > microphone.size() + slack) microphone.resize(system.size(), 0);
    if (microphone.size() > system.size() + slack) system.resize(microphone.size(), 0);
    return take(std::min(system.size(), microphone.size()));
}

std::string SideInterleaver::flush() {
    const std::size_t frames = std::max(sides_[0].size(), sides_[1].size());
    for (auto& side : sides_) side.resize(frames, 0);
    return take(frames);
}

std::string SideInterleaver::take(std::size_t frames) {
    std::string out;
    out.reserve(frames * 4);
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& side : sides_) {
            const auto v = static_cast<std::uint16_t>(side[i]);
            out.push_back(static_cast<char>(v & 0xff));
            out.push_back(static_cast<char>(v >> 8));
        }
    for (auto& side : sides_) side.erase(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(frames));
    return out;
}

}  // namespace quelm
