// An AVRational shared between threads, kept as one 64-bit word so every compiler makes the access
// lock-free (a std::atomic of the 4-byte-aligned struct itself becomes a call into libatomic with clang).
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace quorvex {

class TAtomicRational {
public:
    explicit TAtomicRational(AVRational value) noexcept : bits_(pack(value)) {}
    TAtomicRational(const TAtomicRational&) = delete;
    TAtomicRational& operator=(const TAtomicRational&) = delete;

    TAtomicRational& operator=(AVRational value) noexcept {
        store(value);
        return *this;
    }
    void store(AVRational value) noexcept { bits_.store(pack(value)); }
    AVRational load() const noexcept { return unpack(bits_.load()); }

private:
    static std::uint64_t pack(AVRational value) noexcept {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.num)) << 32 |
               static_cast<std::uint32_t>(value.den);
    }
    static AVRational unpack(std::uint64_t bits) noexcept {
        return AVRational{static_cast<int>(static_cast<std::uint32_t>(bits >> 32)),
                          static_cast<int>(static_cast<std::uint32_t>(bits))};
    }

    std::atomic<std::uint64_t> bits_;
};

} // namespace quorvex
