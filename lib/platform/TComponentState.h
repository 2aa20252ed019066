/*
 * A one-byte set of component state flags. Each flag is a distinct bit, so Include and Exclude
 * combine freely.
 */
#pragma once

#include <cstdint>

namespace quorvex {

enum TComponentStateFlag : std::uint8_t {
    csLoading = 1u << 0,
    csDesigning = 1u << 1,
    csDestroying = 1u << 2,
};

// A small set of TComponentStateFlag values.
class TComponentState {
public:
    constexpr TComponentState() = default;

    constexpr bool Contains(TComponentStateFlag flag) const { return (bits_ & flag) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    // The casts are needed because | and & promote to int; for example, bits 0b011 with
    // Exclude(csDesigning) give 0b001.
    constexpr void Include(TComponentStateFlag flag) { bits_ = static_cast<std::uint8_t>(bits_ | flag); }
    constexpr void Exclude(TComponentStateFlag flag) { bits_ = static_cast<std::uint8_t>(bits_ & ~flag); }

    friend constexpr bool operator==(TComponentState, TComponentState) = default;

private:
    std::uint8_t bits_ = 0;
};

} // namespace quorvex
