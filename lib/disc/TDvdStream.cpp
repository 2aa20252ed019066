/*
 * Presents a range of chapters of one DVD title and angle as a read-only byte stream. Open checks
 * the tables, opens the disc, scans the title, validates the chapter range and angle, and records
 * the block positions of the range's start and of the point after its end. Read serves the layer's
 * blocks, passing whole blocks straight to the caller and staging the rest in a ring buffer
 * created on first use. Seek and GetSize count blocks from the range's start, and Seek clamps to
 * the size that GetSize last computed.
 */
#include "disc/TDvdStream.h"

#include "disc/DvdTableCheck.h"
#include "disc/dvd.h"
#include "platform/Exception.h"

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kBlock = HB_DVD_BLOCK_SIZE;
// hb_dvdnav_read may answer "nothing yet" (0); a layer that keeps doing so is treated as a read error.
constexpr int kMaxEmptyReads = 1000;

} // namespace

TDvdStream::TDvdStream(const std::string& APath, int ATitle, int AAngle, int AChapter, int AThrough)
    : FDvdPath(APath), FAngle(AAngle) {
    LoadDVDLib();
    try {
        Open(ATitle, AChapter, AThrough);
    } catch (...) {
        Close();
        throw;
    }
}

void TDvdStream::Open(int ATitle, int AChapter, int AThrough) {
    CheckDvdTables(FDvdPath);
    FDvd = hb_dvdnav_init(FDvdPath.c_str());
    if (!FDvd) {
        throw Exception("Can not open DVD");
    }
    // A title number below 1 is refused without scanning.
    FTitle = ATitle >= 1 ? hb_dvdnav_title_scan(FDvd, ATitle) : nullptr;
    if (!FTitle) {
        throw Exception("Can not open title");
    }
    if (hb_dvdnav_start(FDvd, FTitle, 1)) {
        FTitle->angle_count = hb_dvdnav_angle_count(FDvd);
    }
    hb_dvdnav_stop(FDvd);

    // A title without a chapter list has a count of 0, which fails the range test below.
    int count = FTitle->list_chapter ? FTitle->list_chapter->items_count : 0;
    // Requires 1 <= AChapter <= AThrough <= count and 1 <= angle <= angle_count, and the layer
    // must accept the angle. For example, chapters 2..5 of a 4-chapter title are refused.
    if (AChapter < 1 || AChapter > AThrough || AThrough > count || FAngle < 1 ||
        FAngle > FTitle->angle_count || !hb_dvdnav_set_angle(FDvd, FAngle)) {
        throw Exception("Can not start chapter");
    }
    // FThrough and FChapter take the records' index fields, found at list positions AThrough - 1
    // and AChapter - 1.
    FThrough = static_cast<Thb_chapter_t*>(hb_list_item(FTitle->list_chapter, AThrough - 1))->index;
    FChapter = static_cast<Thb_chapter_t*>(hb_list_item(FTitle->list_chapter, AChapter - 1))->index;

    // Positions come from reading the first block of a chapter; a read error there is a failed start.
    auto startAt = [this](int chapter, int& position, int& length) {
        std::uint8_t scratch[kBlock];
        bool ok = false;
        if (hb_dvdnav_start(FDvd, FTitle, chapter)) {
            try {
                ok = Read(scratch, kBlock) == kBlock;
            } catch (const Exception&) {
                ok = false;
            }
        }
        if (!ok) {
            throw Exception("Can not start chapter");
        }
        // Drops any bytes the trial read left in the ring, so they are not served later.
        ClearRing();
        hb_dvdnav_get_position(FDvd, &position, &length);
    };
    int length = 0;
    if (FThrough < count) {
        // FThrough is raised for the trial read so that Read's range check accepts the next
        // chapter, whose first position ends the range. For example, range 2..3 of 5 reads chapter
        // 4's first block. FThrough is then restored.
        ++FThrough;
        startAt(FThrough, FThroughPos, length);
        hb_dvdnav_stop(FDvd);
        --FThrough;
    }
    startAt(FChapter, FChapterPos, length);
    // A range ending at the title's last chapter has no next chapter, so its end is the length
    // that the start chapter's position query reported.
    if (FThrough == count) {
        FThroughPos = length;
    }
    hb_dvdnav_set_angle(FDvd, FAngle);
    // The block read above belongs to the range: the stream starts at it.
    if (hb_dvdnav_seek(FDvd, FChapterPos) != 1) {
        throw Exception("Can not start chapter");
    }
}

TDvdStream::~TDvdStream() {
    Close();
}

void TDvdStream::Close() noexcept {
    FBuffer.reset();
    if (FDvd && hb_dvdnav_close) {
        hb_dvdnav_stop(FDvd);
        hb_dvdnav_close(&FDvd);
    }
    FDvd = nullptr;
    if (FTitle && hb_title_close) {
        hb_title_close(&FTitle);
    }
    FTitle = nullptr;
}

std::int32_t TDvdStream::Read(void* Buffer, std::int32_t Count) {
    // A count of zero or less, or a closed disc, reads nothing.
    if (Count <= 0 || !FDvd) {
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(Buffer);
    // When the ring already holds enough bytes, no block is read.
    if (Held() >= Count) {
        FBuffer->Read(out, Count);
        return Count;
    }
    // Invariant of the loop: the ring holds fewer than Count - done bytes.
    std::int32_t done = 0;
    std::uint8_t block[kBlock];
    int empty = 0;
    for (;;) {
        // The loop ends once the layer reports an error (negative) or a chapter outside
        // FChapter..FThrough.
        int c = hb_dvdnav_chapter(FDvd);
        if (c < 0 || c < FChapter || c > FThrough) {
            break;
        }
        int length = 0;
        int flags = 0;
        // With the ring empty and a whole block still wanted, the block goes straight to the caller.
        bool direct = Count - done >= kBlock && Held() == 0;
        int got = hb_dvdnav_read(FDvd, direct ? out + done : block, &length, &flags);
        // A 0 answer is retried up to kMaxEmptyReads times in a row; any other answer resets the
        // count.
        if (got == 0) {
            if (++empty > kMaxEmptyReads) {
                throw Exception("Can not read DVD");
            }
            continue;
        }
        empty = 0;
        if (got < 0) {
            continue;
        }
        // At most one block is taken from a single answer.
        int n = std::min(got, kBlock);
        if (direct) {
            done += n;
            // Direct reads happen only while a whole block is still wanted, so done never exceeds
            // Count.
            if (done == Count) {
                return Count;
            }
            continue;
        }
        if (Held() == 0) {
            // An empty ring starts over at its beginning, so reads touch only its first pages.
            ClearRing();
        }
        if (!Ring().Write(block, n)) {
            // Full ring: what it holds goes to the caller first, so no block is ever dropped.
            int held = FBuffer->GetMaxReadBytes(true);
            // By the loop invariant, the held bytes fit in the rest of the caller's buffer; the
            // emptied ring then takes the block.
            FBuffer->Read(out + done, held);
            done += held;
            FBuffer->Write(block, n);
        }
        int held = FBuffer->GetMaxReadBytes(true);
        // Exactly Count - done bytes are taken; any surplus stays in the ring for the next call.
        if (held >= Count - done) {
            FBuffer->Read(out + done, Count - done);
            return Count;
        }
    }
    // Leaving the range gives a short read, while a negative chapter is a layer error.
    if (hb_dvdnav_chapter(FDvd) < 0) {
        throw Exception("Can not read DVD");
    }
    // The result is below Count only when the range ended.
    int held = std::min(Held(), Count - done);
    if (held > 0) {
        FBuffer->Read(out + done, held);
    }
    return done + held;
}

TCircularBuffer& TDvdStream::Ring() {
    if (!FBuffer) {
        // The ring is allocated on first use; reads of whole blocks straight to the caller never
        // need it.
        FBuffer = std::make_unique<TCircularBuffer>(BufferSize);
    }
    return *FBuffer;
}

int TDvdStream::Held() {
    return FBuffer ? FBuffer->GetMaxReadBytes(true) : 0;
}

void TDvdStream::ClearRing() {
    if (FBuffer) {
        FBuffer->Clear();
    }
}

std::int32_t TDvdStream::Write(const void*, std::int32_t) {
    return 0;
}

void TDvdStream::DiscardBytes(std::int32_t Count) {
    std::uint8_t scratch[kBlock];
    while (Count > 0) {
        // Reads and drops bytes in pieces of at most one block, stopping early at the range's end.
        std::int32_t got = Read(scratch, std::min(Count, kBlock));
        if (got <= 0) {
            break;
        }
        Count -= got;
    }
}

std::int64_t TDvdStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    // Only seeks from the beginning are done; any other origin, a negative offset or a closed disc
    // returns -1 without moving.
    if (Origin != TSeekOrigin::soBeginning || Offset < 0 || !FDvd) {
        return -1;
    }
    ClearRing();
    // For example, an offset of 3 blocks plus 100 bytes seeks to block FChapterPos + 3 and then
    // discards 100 bytes.
    Offset = std::min(Offset, FSize);
    std::int64_t blocks = Offset / kBlock;
    if (blocks == 0) {
        // An offset inside the first block restarts at the start chapter instead of seeking.
        hb_dvdnav_start(FDvd, FTitle, FChapter);
    } else if (hb_dvdnav_seek(FDvd, FChapterPos + blocks) != 1) {
        throw Exception("Assertion failed (dvd): seek to block " + std::to_string(FChapterPos + blocks));
    }
    if (Offset % kBlock != 0) {
        DiscardBytes(static_cast<std::int32_t>(Offset % kBlock));
    }
    return Offset;
}

TDvdPalette TDvdStream::Palette() const {
    // Without an open title, every palette entry is 0.
    return FTitle ? TDvdPalette(FTitle->palette) : TDvdPalette();
}

std::int64_t TDvdStream::GetSize() {
    // The distance in blocks from the range's start to its end, times the block size. For example,
    // positions 1000 and 1500 give 500 blocks.
    FSize = (static_cast<std::int64_t>(FThroughPos) - FChapterPos) * kBlock;
    return FSize;
}

} // namespace quorvex
