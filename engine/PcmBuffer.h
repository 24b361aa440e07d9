#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

// A byte buffer of 16-bit PCM that grows at the back and is trimmed at the front.
// Trimming only moves a start offset; the storage is compacted when the dead
// prefix outgrows the live bytes, so keeping the newest N seconds costs
// amortised O(1) per byte instead of a memmove per chunk.
class PcmBuffer {
public:
    std::size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return data_.data() + head_; }
    std::string_view view() const { return {data(), size()}; }

    void append(const char* bytes, std::size_t n) { data_.append(bytes, n); }
    void append(std::string_view bytes) { data_.append(bytes.data(), bytes.size()); }

    // Keeps only the newest `keep` bytes.
    void keepNewest(std::size_t keep) {
        if (size() <= keep) return;
        head_ += size() - keep;
        if (head_ > 65536 && head_ > size()) {
            data_.erase(0, head_);
            head_ = 0;
        }
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }
    // Bytes [from, to) of the live buffer, clamped to it.
    std::string copy(std::size_t from, std::size_t to) const {
        if (to > size()) to = size();
        if (from >= to) return {};
        return std::string(data() + from, to - from);
    }
    std::string copyAll() const { return std::string(view()); }

    // Sample i (little-endian int16) of the live buffer.
    std::int16_t sample(std::size_t i) const {
        auto lo = static_cast<std::uint8_t>(data()[2 * i]);
        auto hi = static_cast<std::uint8_t>(data()[2 * i + 1]);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }

private:
    std::string data_;
    std::size_t head_ = 0;
};

}  // namespace quelm
