// A read-only byte stream over a chapter range of one DVD title in one camera angle: the title's blocks
// (2048 bytes each, navigation packs included) from the first block of chapter AChapter to the last block of
// chapter AThrough, as an MPEG program stream. Hand it to the player, probe or converter with StreamUrl.
#pragma once

#include "disc/TDvdPalette.h"
#include "io/TCircularBuffer.h"
#include "platform/TStream.h"

#include <cstdint>
#include <memory>
#include <string>

struct hb_dvd_s;
struct hb_title_s;

namespace quorvex {

class TDvdStream : public TStream {
public:
    static constexpr int BufferSize = 49766400;

    // Opens APath (as TDvdInfo does) and positions at the start of chapter AChapter of title ATitle (both
    // 1-based) in angle AAngle (1-based). Throws Exception "Can not open DVD" when the disc cannot be read
    // or its tables fail the check in a child process (CheckDvdTables; the log says why),
    // "Can not open title" when the title does not exist or cannot be read, and "Can not start chapter" when
    // 1 <= AChapter <= AThrough <= chapter count or 1 <= AAngle <= angle count does not hold or the range
    // cannot be started (an encrypted disc, for one).
    TDvdStream(const std::string& APath, int ATitle, int AAngle, int AChapter, int AThrough);
    ~TDvdStream() override;
    TDvdStream(const TDvdStream&) = delete;
    TDvdStream& operator=(const TDvdStream&) = delete;

    // Blocks until Count bytes are there or the range ends; returns Count, or what is left at the end (0
    // after it). Never drops data, whatever Count is. Throws Exception "Can not read DVD" on a read error.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Not writable: returns 0.
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    // From the beginning only; any other origin, or a negative Offset, returns -1 and changes nothing.
    // Offset above the size (0 until GetSize has run) is lowered to it. Returns the new position. Throws
    // Exception "Assertion failed (dvd): ..." when the layer cannot land on the block.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    // Bytes of the range; also makes Seek accept offsets up to it. In a multi-angle title the range holds
    // only the chosen angle's blocks (interleaved angle cells contribute that angle's units), so size and
    // offsets count those and differ between angles; elsewhere they are the title's blocks as stored.
    std::int64_t GetSize() override;

    int Angle() const { return FAngle; }
    // The title's subpicture colours. The packets do not carry them: a player or converter decoding the
    // stream's subtitle track sets the decoder option TDvdPalette::DecoderOption to Palette().Text()
    // (TAVPlayer: Options().Add("palette=" + Palette().Text()) before OpenMovie).
    TDvdPalette Palette() const;
    // First and last chapter number of the range.
    int ChapterFirst() const { return FChapter; }
    int ChapterThrough() const { return FThrough; }
    // Block positions of the range's start and end (first block after it) in the title.
    int ChapterPos() const { return FChapterPos; }
    int ThroughPos() const { return FThroughPos; }

private:
    void Close() noexcept;
    void Open(int ATitle, int AChapter, int AThrough);
    void DiscardBytes(std::int32_t Count);
    // The ring, made on first use: whole blocks bypass it, so reads in block multiples never need it.
    TCircularBuffer& Ring();
    int Held();
    void ClearRing();

    std::string FDvdPath;
    hb_dvd_s* FDvd = nullptr;     // open from construction to destruction
    hb_title_s* FTitle = nullptr; // the layer's record, freed with hb_title_close
    int FAngle = 1;
    int FChapter = 0;
    int FThrough = 0;
    std::unique_ptr<TCircularBuffer> FBuffer; // BufferSize bytes once made; null until then
    std::int64_t FSize = 0;
    int FChapterPos = 0;
    int FThroughPos = 0;
};

} // namespace quorvex
