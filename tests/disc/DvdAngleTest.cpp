// A copy of the test disc whose title 1 has two angles and whose first cell is marked as an interleaved angle
// cell made of three units (its VOBUs 1, 3 and 5; VOBUs 2 and 4 stand for the other angle): the range holds
// exactly those units, sized and seekable in that angle's blocks.
#include "disc/TDvdInfo.h"
#include "disc/TDvdStream.h"
#include "platform/TStream.h"

#include "DvdTestDisc.h"
#include "InterleavedUnits.h"
#include "TempDir.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <cstdarg>
#include <fstream>

namespace {

using namespace quorvex;

constexpr int kBlock = 2048;
constexpr int kDsi = 1031; // DSI data in a navigation pack

void silent(void*, dvd_logger_level_t, const char*, va_list) {}

std::uint32_t Be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    }
}

std::string Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Cell playback entries of title 1 (program chain 1 of title set 1) as libdvdread reads them.
std::vector<cell_playback_t> Cells(const std::string& disc, int& angles) {
    std::vector<cell_playback_t> cells;
    dvd_logger_cb logger{silent};
    dvd_reader_t* reader = DVDOpen2(nullptr, &logger, disc.c_str());
    if (!reader) {
        return cells;
    }
    ifo_handle_t* vmg = ifoOpen(reader, 0);
    ifo_handle_t* vts = ifoOpen(reader, 1);
    if (vmg && vts) {
        angles = vmg->tt_srpt->title[0].nr_of_angles;
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        cells.assign(pgc->cell_playback, pgc->cell_playback + pgc->nr_of_cells);
    }
    if (vts) {
        ifoClose(vts);
    }
    if (vmg) {
        ifoClose(vmg);
    }
    DVDClose(reader);
    return cells;
}

TEST(DvdAngle, InterleavedCellYieldsTheAngleUnitsOnly) {
    qvtest::TempDir dir;
    const std::filesystem::path videoTs = dir.Path() / "VIDEO_TS";
    std::filesystem::copy(qvtest::TestDisc().folder / "VIDEO_TS", videoTs);
    const std::string disc = dir.Path().string();

    int angles = 0;
    std::vector<cell_playback_t> cells = Cells(disc, angles);
    ASSERT_EQ(cells.size(), 3u);
    const std::uint32_t first = cells[0].first_sector;
    const std::uint32_t last = cells[0].last_sector;

    // The VOBUs of cell 1, found by their navigation packs.
    std::string vob = Load(videoTs / "VTS_01_1.VOB");
    std::vector<std::uint32_t> vobus;
    for (std::uint32_t s = first; s <= last; ++s) {
        qvdvd::NavUnitInfo info;
        if (qvdvd::ReadNavUnitInfo(
                reinterpret_cast<const std::uint8_t*>(vob.data()) + std::size_t{s} * kBlock, info)) {
            vobus.push_back(s);
        }
    }
    ASSERT_EQ(vobus.size(), 5u) << "2 s of VOBUs of 0.4 s";
    const std::vector<qvdvd::BlockRun> units = {
        {vobus[0], vobus[1] - 1}, {vobus[2], vobus[3] - 1}, {vobus[4], last}};
    for (std::size_t u = 0; u < units.size(); ++u) {
        const std::size_t dsi = std::size_t{units[u].first} * kBlock + kDsi;
        vob[dsi + 0x20] = 0x60; // inside an interleaved unit, at its start
        vob[dsi + 0x21] = 0x00;
        Put32(vob, dsi + 0x22, units[u].last - units[u].first);
        Put32(vob, dsi + 0x26,
              u + 1 < units.size() ? units[u + 1].first - units[u].first : qvdvd::NavNoNextUnit);
    }
    Save(videoTs / "VTS_01_1.VOB", vob);

    // Title 1 gets two angles; cell 1 becomes the first cell of an interleaved angle block.
    std::string vmg = Load(videoTs / "VIDEO_TS.IFO");
    vmg[std::size_t{Be32(vmg, 0xc4)} * kBlock + 8 + 1] = 2;
    Save(videoTs / "VIDEO_TS.IFO", vmg);
    std::string ifo = Load(videoTs / "VTS_01_0.IFO");
    const std::size_t pgcit = std::size_t{Be32(ifo, 0xcc)} * kBlock;
    const std::size_t pgc = pgcit + Be32(ifo, pgcit + 8 + 4);
    const std::size_t cell =
        pgc + (static_cast<std::uint8_t>(ifo[pgc + 0xe8]) << 8 | static_cast<std::uint8_t>(ifo[pgc + 0xe9]));
    ifo[cell] = static_cast<char>(0x40 | 0x10 | 0x04 | (ifo[cell] & 0x0b));
    Save(videoTs / "VTS_01_0.IFO", ifo);
    cells = Cells(disc, angles);
    ASSERT_EQ(angles, 2);
    ASSERT_EQ(cells[0].block_type, static_cast<unsigned>(BLOCK_TYPE_ANGLE_BLOCK));
    ASSERT_EQ(cells[0].block_mode, static_cast<unsigned>(BLOCK_MODE_FIRST_CELL));
    ASSERT_EQ(cells[0].interleaved, 1u);

    // What chapters 1-2 must read: the three units, then cell 2 whole.
    std::string want;
    for (const qvdvd::BlockRun& r : units) {
        want += vob.substr(std::size_t{r.first} * kBlock, std::size_t{r.last - r.first + 1} * kBlock);
    }
    const std::size_t chapter1 = want.size();
    want += vob.substr(std::size_t{cells[1].first_sector} * kBlock,
                       std::size_t{cells[1].last_sector - cells[1].first_sector + 1} * kBlock);

    TDvdInfo info(disc);
    EXPECT_EQ(info.Title(0)->AngleCount(), 2);
    for (int angle : {1, 2}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        TDvdStream stream(disc, 1, angle, 1, 2);
        ASSERT_EQ(stream.GetSize(), static_cast<std::int64_t>(want.size()));
        EXPECT_EQ(stream.ThroughPos() - stream.ChapterPos(), static_cast<int>(want.size() / kBlock));
        std::string got(want.size(), '\0');
        EXPECT_EQ(stream.Read(got.data(), static_cast<std::int32_t>(got.size())),
                  static_cast<std::int32_t>(got.size()));
        EXPECT_TRUE(got == want) << "the bytes differ";
        // Seeks land in the angle's own blocks: inside the second unit, at its first block, in chapter 2.
        const std::size_t unit2 = std::size_t{units[0].last - units[0].first + 1} * kBlock;
        for (std::size_t offset : {unit2 + 100, unit2, chapter1 + kBlock + 5}) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            ASSERT_EQ(stream.Seek(static_cast<std::int64_t>(offset), TSeekOrigin::soBeginning),
                      static_cast<std::int64_t>(offset));
            std::string piece(3000, '\0');
            EXPECT_EQ(stream.Read(piece.data(), 3000), 3000);
            EXPECT_TRUE(piece == want.substr(offset, 3000));
        }
    }
}

} // namespace
