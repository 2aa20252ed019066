// Interleaved units of a seamless multi-angle block: the block runs of one angle's cell, found by following
// the navigation packs' interleaving fields. Pure functions over blocks handed in by the caller, so they are
// tested without a disc.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qvdvd {

// Blocks [first, last] of the title set's video objects.
struct BlockRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The interleaving fields of a navigation pack's data search information.
struct NavUnitInfo {
    std::uint32_t lbn = 0; // the pack's own block address in the title set's video objects
    std::uint16_t category =
        0; // seamless playback category; NavIlvuFlag marks a pack inside an interleaved unit
    std::uint32_t unitEnd = 0;  // last block of the present unit, relative to this pack
    std::uint32_t nextUnit = 0; // first block of the angle's next unit, relative to this pack
};

constexpr std::uint16_t NavIlvuFlag = 0x4000;
// A next-unit address meaning "no next unit".
constexpr std::uint32_t NavNoNextUnit = 0x7fffffff;

// Decodes the navigation pack in a 2048-byte block; false when the block is no navigation pack (no pack
// header, or no PCI and DSI packets at their fixed places).
bool ReadNavUnitInfo(const std::uint8_t* block, NavUnitInfo& info);

// Reads the navigation pack at a block of the video objects; false when it cannot be read or is none.
using NavPackReader = std::function<bool(std::uint32_t block, NavUnitInfo& info)>;

// The runs that make up cell [first, last] of an interleaved angle block for the angle the cell belongs to,
// in play order: from the cell's first block, each unit from its navigation pack to the pack's unit end,
// then the unit its next-unit address names, until a unit reaches the cell's last block or names no next
// unit (0, NavNoNextUnit, or past the cell). Runs never leave [first, last] and always move forward.
// When the cell's first block holds no interleaved unit the cell is one run, as stored. A later pack that is
// missing, unreadable or names another block than its own makes the rest of the cell from that block on one
// run as stored; a next-unit address inside or before the present unit makes the rest after the unit one
// run as stored; both set `damaged` (when given).
std::vector<BlockRun> InterleavedUnits(std::uint32_t first, std::uint32_t last, const NavPackReader& readNav,
                                       bool* damaged = nullptr);

} // namespace qvdvd
