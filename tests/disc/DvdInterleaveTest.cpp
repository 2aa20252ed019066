// Interleaved angle cells: the units of one angle followed through synthetic navigation packs, and the pack
// decoder checked against libdvdread's.
#include "InterleavedUnits.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include <map>
#include <string>
#include <vector>

namespace {

using qvdvd::BlockRun;
using qvdvd::NavUnitInfo;

constexpr int kBlock = 2048;

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// A navigation pack as a DVD multiplexer lays it out: pack header, system header, the PCI packet at 0x26 and
// the DSI packet at 0x400, with the DSI fields the interleaving uses.
std::vector<std::uint8_t> NavPack(std::uint32_t lbn, std::uint16_t category, std::uint32_t unitEnd,
                                  std::uint32_t nextUnit) {
    std::vector<std::uint8_t> b(kBlock, 0);
    put32(&b[0], 0x000001ba);
    b[4] = 0x44; // MPEG-2 pack header marker bits
    put32(&b[14], 0x000001bb);
    auto packet = [&b](int at, std::uint16_t length, std::uint8_t substream) {
        put32(&b[static_cast<std::size_t>(at)], 0x000001bf);
        b[static_cast<std::size_t>(at) + 4] = static_cast<std::uint8_t>(length >> 8);
        b[static_cast<std::size_t>(at) + 5] = static_cast<std::uint8_t>(length);
        b[static_cast<std::size_t>(at) + 6] = substream;
    };
    packet(0x26, PCI_BYTES, 0x00);
    packet(0x400, DSI_BYTES, 0x01);
    std::uint8_t* dsi = &b[DSI_START_BYTE];
    put32(dsi + 0x04, lbn);
    dsi[0x20] = static_cast<std::uint8_t>(category >> 8);
    dsi[0x21] = static_cast<std::uint8_t>(category);
    put32(dsi + 0x22, unitEnd);
    put32(dsi + 0x26, nextUnit);
    return b;
}

// Video objects made of navigation packs at chosen blocks; every other block is a plain video pack.
struct SyntheticVob {
    std::map<std::uint32_t, std::vector<std::uint8_t>> packs;

    qvdvd::NavPackReader Reader() const {
        return [this](std::uint32_t block, NavUnitInfo& info) {
            auto it = packs.find(block);
            if (it == packs.end()) {
                std::vector<std::uint8_t> video(kBlock, 0);
                put32(video.data(), 0x000001ba);
                put32(&video[14], 0x000001e0);
                return qvdvd::ReadNavUnitInfo(video.data(), info);
            }
            return qvdvd::ReadNavUnitInfo(it->second.data(), info);
        };
    }
};

constexpr std::uint16_t kIlvu = qvdvd::NavIlvuFlag | 0x2000; // inside a unit, at its start

// Lays out units of several angles in turn (angle 1 unit 1, angle 2 unit 1, ..., angle 1 unit 2, ...) from
// block 100; sizes[a][u] is the block count of unit u of angle a. Each unit starts with a pack naming its end
// and the same angle's next unit (none after the last), and a second VOBU's pack sits inside units longer
// than 2 blocks. Returns each angle's units.
std::vector<std::vector<BlockRun>>
Interleave(SyntheticVob& vob, const std::vector<std::vector<std::uint32_t>>& sizes, std::uint32_t lastNext) {
    std::vector<std::vector<BlockRun>> units(sizes.size());
    std::uint32_t at = 100;
    for (std::size_t u = 0; u < sizes[0].size(); ++u) {
        for (std::size_t a = 0; a < sizes.size(); ++a) {
            units[a].push_back({at, at + sizes[a][u] - 1});
            at += sizes[a][u];
        }
    }
    for (const auto& angle : units) {
        for (std::size_t u = 0; u < angle.size(); ++u) {
            const BlockRun& r = angle[u];
            std::uint32_t next = u + 1 < angle.size() ? angle[u + 1].first - r.first : lastNext;
            vob.packs[r.first] = NavPack(r.first, kIlvu, r.last - r.first, next);
            if (r.last - r.first >= 2) {
                std::uint32_t second = r.first + 2;
                vob.packs[second] =
                    NavPack(second, qvdvd::NavIlvuFlag | 0x1000, r.last - second, next + r.first - second);
            }
        }
    }
    return units;
}

std::string Text(const std::vector<BlockRun>& runs) {
    std::string text;
    for (const BlockRun& r : runs) {
        text += std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
    }
    return text;
}

struct AngleCase {
    const char* name;
    std::vector<std::vector<std::uint32_t>> sizes;
    std::uint32_t lastNext; // what the last unit names as the next one
};

// Every angle of two- and three-angle blocks with equal and unequal units: exactly its own units, whatever
// the last unit names (none, 0, or a block past the cell).
TEST(DvdInterleave, EachAngleYieldsItsOwnUnits) {
    const AngleCase cases[] = {
        {"two angles, equal units", {{4, 4, 4}, {4, 4, 4}}, qvdvd::NavNoNextUnit},
        {"three angles, unequal units", {{5, 3, 6}, {2, 7, 1}, {3, 3, 3}}, qvdvd::NavNoNextUnit},
        {"last unit names 0", {{3, 4}, {4, 3}}, 0},
        {"last unit names a block past the cell", {{3, 4}, {4, 3}, {1, 1}}, 500},
        {"one unit per angle", {{6}, {2}}, qvdvd::NavNoNextUnit},
    };
    for (const AngleCase& c : cases) {
        SyntheticVob vob;
        auto units = Interleave(vob, c.sizes, c.lastNext);
        for (std::size_t a = 0; a < units.size(); ++a) {
            SCOPED_TRACE(std::string(c.name) + ", angle " + std::to_string(a + 1));
            bool damaged = true;
            auto runs =
                qvdvd::InterleavedUnits(units[a].front().first, units[a].back().last, vob.Reader(), &damaged);
            EXPECT_EQ(Text(runs), Text(units[a]));
            EXPECT_FALSE(damaged);
        }
    }
}

// Cells that are not interleaved, and damaged packs: never a block outside the cell, never a loop, the rest
// read as stored.
TEST(DvdInterleave, DamagedOrPlainCellsReadAsStored) {
    struct Case {
        const char* name;
        std::map<std::uint32_t, std::vector<std::uint8_t>> packs;
        std::uint32_t first, last;
        const char* want;
        bool damaged;
    };
    const Case cases[] = {
        {"no pack at the start", {}, 10, 30, "10-30 ", false},
        {"a pack outside any unit", {{10, NavPack(10, 0, 5, 10)}}, 10, 30, "10-30 ", false},
        {"unit end past the cell is cut at the cell",
         {{10, NavPack(10, kIlvu, 50, 60)}},
         10,
         30,
         "10-30 ",
         false},
        {"next unit missing its pack", {{10, NavPack(10, kIlvu, 3, 8)}}, 10, 30, "10-13 18-30 ", true},
        {"next unit's pack names another block",
         {{10, NavPack(10, kIlvu, 3, 8)}, {18, NavPack(99, kIlvu, 3, 8)}},
         10,
         30,
         "10-13 18-30 ",
         true},
        {"next unit inside the present one", {{10, NavPack(10, kIlvu, 3, 2)}}, 10, 30, "10-13 14-30 ", true},
        {"a next-unit address with the high bit set names none",
         {{10, NavPack(10, kIlvu, 3, 0xfffffff0)}},
         10,
         30,
         "10-13 ",
         false},
        {"one block cell", {{10, NavPack(10, kIlvu, 0, 4)}}, 10, 10, "10-10 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticVob vob;
        vob.packs = c.packs;
        bool damaged = !c.damaged;
        EXPECT_EQ(Text(qvdvd::InterleavedUnits(c.first, c.last, vob.Reader(), &damaged)), c.want);
        EXPECT_EQ(damaged, c.damaged);
    }
    EXPECT_TRUE(qvdvd::InterleavedUnits(5, 4, SyntheticVob().Reader()).empty());
}

// The decoder reads the fields where libdvdread does.
TEST(DvdInterleave, PackFieldsAgreeWithLibdvdread) {
    auto pack = NavPack(123456, kIlvu | 0x1000, 77, 0x1234);
    NavUnitInfo info;
    ASSERT_TRUE(qvdvd::ReadNavUnitInfo(pack.data(), info));
    dsi_t dsi{};
    navRead_DSI(&dsi, pack.data() + DSI_START_BYTE);
    EXPECT_EQ(info.lbn, dsi.dsi_gi.nv_pck_lbn);
    EXPECT_EQ(info.category, dsi.sml_pbi.category);
    EXPECT_EQ(info.unitEnd, dsi.sml_pbi.ilvu_ea);
    EXPECT_EQ(info.nextUnit, dsi.sml_pbi.ilvu_sa);
    EXPECT_EQ(info.lbn, 123456u);
    pack[0x406] = 0x00; // the DSI packet's substream
    EXPECT_FALSE(qvdvd::ReadNavUnitInfo(pack.data(), info));
    EXPECT_FALSE(qvdvd::ReadNavUnitInfo(nullptr, info));
}

} // namespace
