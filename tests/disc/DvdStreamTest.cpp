// TDvdStream: the bytes of a chapter range against a plain libdvdread read of the same blocks, and seeks.
#include "binding/EntryPoints.h"
#include "disc/TDvdStream.h"
#include "io/StreamProtocol.h"
#include "platform/Exception.h"

#include "DvdTestDisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <cstdarg>

namespace {

using namespace quorvex;

// Discards every libdvdread log message; it reaches DVDOpen2 through the logger struct so that the
// reference read prints nothing.
void silent(void*, dvd_logger_level_t, const char*, va_list) {}

// Blocks of chapters [first, through] of title 1 (title set 1, program chain 1), read with libdvdread.
std::string Dump(const std::string& disc, int first, int through) {
    dvd_logger_cb logger{silent};
    dvd_reader_t* reader = DVDOpen2(nullptr, &logger, disc.c_str());
    // A failed open marks the test failed but returns an empty string instead of stopping; callers
    // that need bytes then stop at their own check for an empty result.
    EXPECT_NE(reader, nullptr);
    if (!reader) {
        return {};
    }
    // Both handles come from title set 1: its IFO supplies the cell table and its title VOBs
    // supply the blocks; if either is null, bytes stays empty.
    ifo_handle_t* ifo = ifoOpen(reader, 1);
    dvd_file_t* vob = DVDOpenFile(reader, 1, DVD_READ_TITLE_VOBS);
    std::string bytes;
    if (ifo && vob) {
        pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        // Programs and cells are numbered from 1, so program_map[first - 1] is the first cell of
        // chapter first; for first = 2 it reads program_map[1].
        int firstCell = pgc->program_map[first - 1];
        // The range ends one cell before the chapter after through begins, or at the chain's last
        // cell when through is the last program; for through = 2 of 3 programs the last cell is
        // program_map[2] - 1.
        int lastCell = through < pgc->nr_of_programs ? pgc->program_map[through] - 1 : pgc->nr_of_cells;
        for (int c = firstCell; c <= lastCell; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c - 1];
            // Sector bounds are inclusive: first_sector 10 and last_sector 14 give 5 blocks, which
            // is 5 * 2048 bytes.
            std::size_t n = cell.last_sector - cell.first_sector + 1;
            std::string part(n * DVD_VIDEO_LB_LEN, '\0');
            // DVDReadBlocks returns the number of blocks read, so a short read fails the check,
            // but the zero-filled part is still appended.
            EXPECT_EQ(DVDReadBlocks(vob, static_cast<int>(cell.first_sector), n,
                                    reinterpret_cast<unsigned char*>(part.data())),
                      static_cast<ssize_t>(n));
            bytes += part;
        }
    }
    // The handles close in reverse order of opening, each only if its open succeeded.
    if (vob) {
        DVDCloseFile(vob);
    }
    if (ifo) {
        ifoClose(ifo);
    }
    DVDClose(reader);
    return bytes;
}

// Calls Read with the same piece size until it returns zero or a negative value, treating both as
// the end, and appends only the bytes each call reports.
std::string ReadAll(TDvdStream& stream, std::int32_t piece) {
    std::string bytes;
    std::string buffer(static_cast<std::size_t>(piece), '\0');
    for (;;) {
        std::int32_t got = stream.Read(buffer.data(), piece);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// Makes one Read call only, so the result may be shorter than count; a negative return is clamped
// to 0 before the resize.
std::string ReadSome(TDvdStream& stream, std::int32_t count) {
    std::string buffer(static_cast<std::size_t>(count), '\0');
    std::int32_t got = stream.Read(buffer.data(), count);
    buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
    return buffer;
}

// Chapters first through through, both inclusive, read in pieces of piece bytes.
struct RangeCase {
    int first;
    int through;
    std::int32_t piece;
};

class DvdStreamRange : public ::testing::TestWithParam<RangeCase> {};

// Ranges inside the title and ending with its last chapter, read in pieces that cross block and chapter
// boundaries at odd places.
TEST_P(DvdStreamRange, BytesEqualTheBlocksOfTheChapters) {
    const RangeCase& c = GetParam();
    std::string iso = qvtest::TestDisc().iso.string();
    std::string want = Dump(iso, c.first, c.through);
    ASSERT_FALSE(want.empty());
    TDvdStream stream(iso, 1, 1, c.first, c.through);
    // The size must equal the sum of the range's cell blocks before anything has been read.
    EXPECT_EQ(stream.GetSize(), static_cast<std::int64_t>(want.size()));
    std::string got = ReadAll(stream, c.piece);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the bytes differ";
    // Once everything has been read, a further read yields 0 bytes.
    EXPECT_EQ(stream.Read(got.data(), 1), 0);
}

// Pieces of 5000 and 777 end in the middle of a block, 2048 is exactly one block, 32768 spans
// sixteen blocks, and 1 << 20 asks for a mebibyte per call.
INSTANTIATE_TEST_SUITE_P(Ranges, DvdStreamRange,
                         ::testing::Values(RangeCase{2, 3, 5000}, RangeCase{1, 2, 2048},
                                           RangeCase{2, 2, 32768}, RangeCase{1, 3, 1 << 20},
                                           RangeCase{3, 3, 777}));

TEST(DvdStreamSeek, LandsOnBlocksAndInsideThem) {
    std::string iso = qvtest::TestDisc().iso.string();
    std::string want = Dump(iso, 2, 3);
    TDvdStream stream(iso, 1, 1, 2, 3);
    std::int64_t size = stream.GetSize();
    ASSERT_EQ(size, static_cast<std::int64_t>(want.size()));
    // The offsets come out of order, so the stream must seek backwards as well as forwards, onto
    // block starts (2048, 2048 * 7) and inside blocks (1000, 2048 * 5 + 77).
    for (std::int64_t offset :
         {std::int64_t{2048}, std::int64_t{0}, std::int64_t{2048 * 7}, std::int64_t{1000},
          std::int64_t{2048 * 5 + 77}, size - 100, std::int64_t{1}}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        EXPECT_EQ(stream.Seek(offset, TSeekOrigin::soBeginning), offset);
        // The count is clipped at the end of the range: at size - 100 only 100 bytes are asked
        // for.
        std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(3000, size - offset));
        EXPECT_TRUE(ReadSome(stream, count) ==
                    want.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    // Past the end: positioned at the end, nothing more to read.
    EXPECT_EQ(stream.Seek(size + 123456, TSeekOrigin::soBeginning), size);
    EXPECT_EQ(ReadSome(stream, 100).size(), 0u);
    // Negative offsets and other origins are refused and change nothing, buffered bytes included.
    EXPECT_EQ(stream.Seek(100, TSeekOrigin::soBeginning), 100);
    EXPECT_TRUE(ReadSome(stream, 50) == want.substr(100, 50));
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), -1);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soEnd), -1);
    // The read resumes at 150, where the 50-byte read stopped, and 4000 bytes from there cross the
    // block boundaries at 2048 and 4096.
    EXPECT_TRUE(ReadSome(stream, 4000) == want.substr(150, 4000));
}

TEST(DvdStreamSeek, BeforeGetSizeLandsAtTheStart) {
    std::string iso = qvtest::TestDisc().iso.string();
    std::string want = Dump(iso, 1, 1);
    TDvdStream stream(iso, 1, 1, 1, 1);
    // Until GetSize has run, a seek to 4096 reports 0 and the next read starts at the beginning of
    // the range.
    EXPECT_EQ(stream.Seek(4096, TSeekOrigin::soBeginning), 0);
    EXPECT_TRUE(ReadSome(stream, 2048) == want.substr(0, 2048));
    // Called only for its effect; after it, the same seek to 4096 is honoured.
    stream.GetSize();
    EXPECT_EQ(stream.Seek(4096, TSeekOrigin::soBeginning), 4096);
    EXPECT_TRUE(ReadSome(stream, 2048) == want.substr(4096, 2048));
}

// FFmpeg demultiplexes the range through a stream: URL: four seconds of pictures, both audio tracks and the
// one subpicture shown in chapter 2.
TEST(DvdStreamDemux, RangeThroughStreamUrl) {
    std::string iso = qvtest::TestDisc().iso.string();
    TDvdStream stream(iso, 1, 1, 2, 3);
    AVFormatContext* ctx = nullptr;
    // The stream is read through the URL that StreamUrl makes from it with a ".vob" suffix; ctx is
    // closed before the stream leaves scope.
    ASSERT_GE(quorvex::qv_open_input(&ctx, StreamUrl(stream, ".vob").c_str(), nullptr, nullptr), 0);
    ASSERT_GE(quorvex::avformat_find_stream_info(ctx, nullptr), 0);
    int video = 0;
    int audio = 0;
    int subtitle = 0;
    AVPacket* pkt = quorvex::av_packet_alloc();
    // Reads packets until av_read_frame returns a negative code and counts them by their stream's
    // media type; packets of any other type are not counted.
    while (quorvex::av_read_frame(ctx, pkt) >= 0) {
        switch (ctx->streams[pkt->stream_index]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ++video;
            break;
        case AVMEDIA_TYPE_AUDIO:
            ++audio;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++subtitle;
            break;
        default:
            break;
        }
        // Releases the packet's data so that the same packet can take the next frame.
        quorvex::av_packet_unref(pkt);
    }
    quorvex::av_packet_free(&pkt);
    quorvex::qv_close_input(&ctx);
    EXPECT_EQ(video, 100); // 4.0 s at 25 pictures per second
    EXPECT_GT(audio, 0);
    EXPECT_EQ(subtitle, 1);
}

} // namespace
