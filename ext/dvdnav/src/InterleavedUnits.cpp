#include "InterleavedUnits.h"

#include <algorithm>

namespace qvdvd {

namespace {

constexpr int kPciPacket = 0x26;     // private stream 2 packet holding the PCI, after pack and system headers
constexpr int kDsiPacket = 0x400;    // private stream 2 packet holding the DSI
constexpr int kDsi = kDsiPacket + 7; // DSI data, after the packet header and its substream byte

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool privateStream2(const std::uint8_t* p, std::uint8_t substream) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xbf && p[6] == substream;
}

} // namespace

bool ReadNavUnitInfo(const std::uint8_t* block, NavUnitInfo& info) {
    if (!block || be32(block) != 0x000001ba || !privateStream2(block + kPciPacket, 0x00) ||
        !privateStream2(block + kDsiPacket, 0x01)) {
        return false;
    }
    const std::uint8_t* dsi = block + kDsi;
    info.lbn = be32(dsi + 0x04);
    info.category = static_cast<std::uint16_t>(dsi[0x20] << 8 | dsi[0x21]);
    info.unitEnd = be32(dsi + 0x22);
    info.nextUnit = be32(dsi + 0x26);
    return true;
}

std::vector<BlockRun> InterleavedUnits(std::uint32_t first, std::uint32_t last, const NavPackReader& readNav,
                                       bool* damaged) {
    std::vector<BlockRun> runs;
    if (damaged) {
        *damaged = false;
    }
    if (first > last) {
        return runs;
    }
    std::uint32_t at = first;
    for (;;) {
        NavUnitInfo info;
        const bool unit =
            readNav && readNav(at, info) && info.lbn == at && (info.category & NavIlvuFlag) != 0;
        if (!unit) {
            // Not interleaved after all (or a damaged pack): the rest of the cell as stored.
            if (damaged && at != first) {
                *damaged = true;
            }
            runs.push_back({at, last});
            return runs;
        }
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{at} + info.unitEnd, last);
        runs.push_back({at, static_cast<std::uint32_t>(end)});
        if (end >= last || info.nextUnit == 0 || info.nextUnit >= NavNoNextUnit) {
            return runs;
        }
        const std::uint64_t next = std::uint64_t{at} + info.nextUnit;
        if (next > last) {
            return runs;
        }
        if (next <= end) {
            // A unit that overlaps or precedes this one: read on as stored rather than loop.
            if (damaged) {
                *damaged = true;
            }
            runs.push_back({static_cast<std::uint32_t>(end + 1), last});
            return runs;
        }
        at = static_cast<std::uint32_t>(next);
    }
}

} // namespace qvdvd
