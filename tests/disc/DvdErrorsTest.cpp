// Bad arguments and damaged discs: the fixed error texts, skipped titles, never a crash.
#include "disc/TDvdInfo.h"
#include "platform/Exception.h"
#include "disc/TDvdStream.h"

#include "DvdTestDisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>

namespace {

using namespace quorvex;
namespace fs = std::filesystem;

// Returns the message of the Exception thrown while constructing a TDvdStream with these
// arguments, or an empty string when construction succeeds; any other exception type passes
// through to the test.
std::string StreamError(const std::string& disc, int title, int angle, int first, int through) {
    try {
        TDvdStream stream(disc, title, angle, first, through);
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// The TDvdInfo counterpart of StreamError: an empty result means the disc was opened.
std::string InfoError(const std::string& disc) {
    try {
        TDvdInfo info(disc);
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// One row of the range check: the stream arguments and the exact message expected, or an empty
// string for success.
struct ArgumentCase {
    int title;
    int angle;
    int first;
    int through;
    const char* error;
};

TEST(DvdErrors, ArgumentsAreRangeChecked) {
    std::string iso = qvtest::TestDisc().iso.string();
    // The test disc has three titles with 3, 2 and 1 chapters and one angle each. So title 0, 4 or
    // -1, a first chapter below 1 or above through, through 4 on title 1, through 2 on title 3,
    // and any angle but 1 must all fail.
    const ArgumentCase cases[] = {
        {0, 1, 1, 1, "Can not open title"},
        {4, 1, 1, 1, "Can not open title"},
        {-1, 1, 1, 1, "Can not open title"},
        {1, 1, 0, 1, "Can not start chapter"},
        {1, 1, 2, 1, "Can not start chapter"},
        {1, 1, 1, 4, "Can not start chapter"},
        {3, 1, 1, 2, "Can not start chapter"},
        {1, 0, 1, 1, "Can not start chapter"},
        {1, 2, 1, 1, "Can not start chapter"},
        {1, 1, -3, 2, "Can not start chapter"},
        {2, 1, 2, 2, ""},
        {3, 1, 1, 1, ""},
    };
    // SCOPED_TRACE names the row, so a failure reports which arguments produced it.
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE("title " + std::to_string(c.title) + " angle " + std::to_string(c.angle) + " chapters " +
                     std::to_string(c.first) + "-" + std::to_string(c.through));
        EXPECT_EQ(StreamError(iso, c.title, c.angle, c.first, c.through), c.error);
    }
}

TEST(DvdErrors, PathsThatAreNoDisc) {
    qvtest::TempDir dir;
    // A 200000-byte file of zeros is readable but holds no disc structure, unlike the missing
    // path, the empty path and the plain directory that are also tried.
    std::ofstream(dir.File("zeros.iso"), std::ios::binary) << std::string(200000, '\0');
    for (const std::string& path :
         {dir.File("missing.iso"), std::string(), dir.File("zeros.iso"), dir.Path().string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(InfoError(path), "Can not open DVD");
        EXPECT_EQ(StreamError(path, 1, 1, 1, 1), "Can not open DVD");
    }
}

TEST(DvdErrors, TruncatedImageLosesTitlesNotTheProcess) {
    qvtest::DvdTestDisc disc = qvtest::TestDisc();
    qvtest::TempDir dir;
    std::uintmax_t size = fs::file_size(disc.iso);
    // The passes keep 60, 30 and 5 percent of the image.
    for (double part : {0.6, 0.3, 0.05}) {
        SCOPED_TRACE(part);
        std::string cut = dir.File("cut.iso");
        fs::copy_file(disc.iso, cut, fs::copy_options::overwrite_existing);
        // The cut length is rounded down to whole 2048-byte sectors: for a 10,000,000-byte image
        // at 0.3, 3,000,000 / 2048 = 1464 sectors, so 2,998,272 bytes.
        fs::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * part) / 2048 * 2048);
        // Opening may either succeed with fewer than three titles or fail as a whole; both are
        // accepted, but any other message is not.
        try {
            TDvdInfo info(cut);
            EXPECT_LT(info.TitleCount(), 3);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Can not open DVD");
        }
        for (int title = 1; title <= 3; ++title) {
            // Each title is then tried on its own, and only the three fixed texts count as a
            // refusal.
            std::string error = StreamError(cut, title, 1, 1, 1);
            if (error.empty()) {
                continue; // a title that is still whole
            }
            EXPECT_TRUE(error == "Can not open DVD" || error == "Can not open title" ||
                        error == "Can not start chapter")
                << error;
        }
    }
}

// Overwrites the file with 0xff bytes from offset from to its end, keeping its length; from 256
// leaves the first 256 bytes as they were.
void Scribble(const fs::path& file, std::size_t from) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(from));
    std::size_t size = fs::file_size(file);
    f << std::string(size - from, '\xff');
}

TEST(DvdErrors, ScribbledTablesFallBackToTheBackupOrSkipTheTitles) {
    qvtest::DvdTestDisc disc = qvtest::TestDisc();
    qvtest::TempDir dir;
    fs::path copy = dir.Path() / "disc";
    // The test works on a copy of the folder form, so the shared test disc is left unchanged.
    fs::copy(disc.folder, copy, fs::copy_options::recursive);
    fs::path ifo = copy / "VIDEO_TS" / "VTS_01_0.IFO";
    fs::path bup = copy / "VIDEO_TS" / "VTS_01_0.BUP";

    // The main table file is garbage: its backup serves.
    Scribble(ifo, 0);
    {
        // With the IFO garbage from byte 0, all three titles are still listed and title 1's
        // chapters 2-3 still stream, served by the BUP.
        TDvdInfo info(copy.string());
        EXPECT_EQ(info.TitleCount(), 3);
        TDvdStream stream(copy.string(), 1, 1, 2, 3);
        EXPECT_GT(stream.GetSize(), 0);
    }
    // Both copies have garbage tables behind an intact header: title set 1's titles are skipped.
    fs::copy_file(bup, ifo, fs::copy_options::overwrite_existing);
    Scribble(ifo, 256);
    Scribble(bup, 256);
    TDvdInfo info(copy.string());
    // Only title 3 may remain, so every listed title must report index 3; titles 1 and 2 are the
    // ones in title set 1.
    for (int t = 0; t < info.TitleCount(); ++t) {
        EXPECT_EQ(info.Title(t)->TitleIndex(), 3);
    }
    EXPECT_EQ(StreamError(copy.string(), 1, 1, 1, 1), "Can not open title");
    EXPECT_EQ(StreamError(copy.string(), 3, 1, 1, 1), "");
}

// Points the video manager's title table at the file's end, where not even the table's header can be read.
void PointTitleTableAtTheEnd(const fs::path& file) {
    // The file's size in 2048-byte blocks, which is the number of the first block past its end.
    const auto blocks = static_cast<std::uint32_t>(fs::file_size(file) / 2048);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The four bytes at offset 0xC4 of the manager file receive that block number, most
    // significant byte first.
    f.seekp(0xC4);
    const char be[4] = {static_cast<char>(blocks >> 24), static_cast<char>(blocks >> 16),
                        static_cast<char>(blocks >> 8), static_cast<char>(blocks)};
    f.write(be, 4);
}

TEST(DvdErrors, TitleTableBeyondTheManagerFileIsRefused) {
    qvtest::DvdTestDisc disc = qvtest::TestDisc();
    // The test runs once with only the IFO damaged and once with the BUP damaged too; in both runs
    // the whole disc must be refused.
    for (bool backupToo : {false, true}) {
        SCOPED_TRACE(backupToo ? "IFO and BUP" : "IFO only");
        qvtest::TempDir dir;
        fs::path copy = dir.Path() / "disc";
        fs::copy(disc.folder, copy, fs::copy_options::recursive);
        PointTitleTableAtTheEnd(copy / "VIDEO_TS" / "VIDEO_TS.IFO");
        if (backupToo) {
            PointTitleTableAtTheEnd(copy / "VIDEO_TS" / "VIDEO_TS.BUP");
        }
        EXPECT_EQ(InfoError(copy.string()), "Can not open DVD");
        EXPECT_EQ(StreamError(copy.string(), 1, 1, 1, 1), "Can not open DVD");
    }
}

// True when this process has no child left, running or unreaped.
bool NoChildLeft() {
    // errno is cleared so that only this call's failure is checked. waitpid with -1 and WNOHANG
    // fails with ECHILD only when the process has no children, and returns 0 while one still runs.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Tables that make libdvdread abort or hang are read first in a process of their own: the disc is refused,
// this process lives on, and the process that read them is gone.
TEST(DvdErrors, TablesThatAbortOrHangTheReaderAreRefusedAndTheCallerLives) {
    qvtest::TempDir dir;
    // Both classes must refuse this disc, and afterwards no child process may be left behind.
    const std::string aborting = qvtest::HostileManagerDisc(dir.Path() / "aborting").string();
    EXPECT_EQ(InfoError(aborting), "Can not open DVD");
    EXPECT_EQ(StreamError(aborting, 1, 1, 1, 1), "Can not open DVD");
    EXPECT_TRUE(NoChildLeft());

    // A title set's table files that never answer (named pipes nobody writes to).
    const fs::path hanging = dir.Path() / "hanging";
    fs::copy(qvtest::TestDisc().folder, hanging, fs::copy_options::recursive);
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        const fs::path file = hanging / "VIDEO_TS" / name;
        fs::remove(file);
        // A FIFO opened for reading blocks until a writer appears, and none ever does, so reading
        // these files hangs.
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
    }
    // Only TDvdInfo is tried here, and the child that hung must be gone afterwards as well.
    EXPECT_EQ(InfoError(hanging.string()), "Can not open DVD");
    EXPECT_TRUE(NoChildLeft());
}

TEST(DvdErrors, ScrambledDiscIsRefusedClearly) {
    qvtest::DvdTestDisc disc = qvtest::TestDisc();
    qvtest::TempDir dir;
    fs::path copy = dir.Path() / "disc";
    fs::copy(disc.folder, copy, fs::copy_options::recursive);
    fs::path vob = copy / "VIDEO_TS" / "VTS_01_1.VOB";
    std::fstream f(vob, std::ios::in | std::ios::out | std::ios::binary);
    // Mark the first video packet scrambled, as on a CSS-encrypted disc.
    std::string sector(2048, '\0');
    // Scans the VOB sector by sector, with at tracking each sector's byte offset for the
    // write-back.
    for (std::streamoff at = 0; f.read(sector.data(), 2048); at += 2048) {
        // Bytes 14-17 hold a video PES start code, 00 00 01 E0, right after the 14-byte MPEG-2
        // pack header.
        if (sector[14] == 0 && sector[15] == 0 && sector[16] == 1 &&
            static_cast<unsigned char>(sector[17]) == 0xe0) {
            // Byte 20 is the PES header's flags byte; setting 0x10 there marks the packet
            // scrambled, and the sector is rewritten in place.
            sector[20] = static_cast<char>(sector[20] | 0x10);
            f.seekp(at);
            f.write(sector.data(), 2048);
            break;
        }
    }
    // Closing flushes the change before the disc is opened again.
    f.close();
    // Listing still finds three titles. Title 1's chapters 1-2 cannot start, while title 3 still
    // streams.
    EXPECT_EQ(TDvdInfo(copy.string()).TitleCount(), 3);
    EXPECT_EQ(StreamError(copy.string(), 1, 1, 1, 2), "Can not start chapter");
    EXPECT_EQ(StreamError(copy.string(), 3, 1, 1, 1), "");
}

} // namespace
