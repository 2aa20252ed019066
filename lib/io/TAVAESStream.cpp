/*
 * Gives read-only access to the plain bytes of an AES-encrypted file opened as a TFileStream. Read
 * sizes a request in 256-byte chunks from the current position. It then reads with pread only the
 * 16-byte blocks under the returned range, decrypting whole blocks and copying a short block at
 * the end of the file as stored. Finally it sets the file position to just after the bytes
 * returned.
 */
#include "io/TAVAESStream.h"

#include "io/AESCrypt.h"
#include "platform/Exception.h"
#include "platform/StreamErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex {

namespace {

constexpr std::int64_t kChunk = 256;
constexpr std::int64_t kBlock = 16;

} // namespace

TAVAESStream::TAVAESStream(const std::string& AFileName, std::uint16_t Mode, const std::string& AKey)
    : TFileStream(AFileName, Mode), FPaes(AESKeyFromText(AKey)) {}

TAVAESStream::~TAVAESStream() = default;

void TAVAESStream::ReadAt(std::int64_t offset, std::uint8_t* out, std::int64_t count) {
    while (count > 0) {
        // pread leaves the file position alone, and Read moves it itself at the end; an
        // interrupted call is retried, and an early end of file throws.
        ssize_t n = ::pread(fd_, out, static_cast<std::size_t>(count), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw EReadError("Stream read error");
        }
        out += n;
        offset += n;
        count -= n;
    }
}

void TAVAESStream::ReadPartialBlock(std::int64_t offset, std::uint8_t* out, std::int64_t count,
                                    std::int64_t fileSize) {
    std::uint8_t block[kBlock];
    std::int64_t start = offset / kBlock * kBlock;
    std::int64_t have = std::min(kBlock, fileSize - start);
    ReadAt(start, block, have);
    // A block shorter than 16 bytes can only be the file's tail, which is copied as stored without
    // decryption.
    if (have == kBlock) {
        FPaes.Decrypt(block, 1);
    }
    std::memcpy(out, block + (offset - start), static_cast<std::size_t>(count));
}

std::int32_t TAVAESStream::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0) {
        return 0;
    }
    const std::int64_t p = Seek(0, TSeekOrigin::soCurrent);
    struct stat st {};
    if (p < 0 || ::fstat(fd_, &st) != 0) {
        throw EReadError("Stream read error");
    }
    const std::int64_t fileSize = st.st_size;
    // The bytes a request covers: whole chunks from the one that holds the position, as many as the
    // count needs (one more when the request is not chunk-aligned), cut at the end of the file.
    const std::int64_t a = p / kChunk * kChunk;
    const std::int64_t n = (Count % kChunk == 0 && p % kChunk == 0) ? Count : (Count / kChunk + 1) * kChunk;
    const std::int64_t covered = std::clamp<std::int64_t>(fileSize - a, 0, n);
    // Example: position 200 and Count 100 give chunk start 0 with 256 bytes covered, so r =
    // min(100, 256 - 200) = 56. In a 1000-byte file, position 1000 gives 232 bytes covered from
    // 768, so r = 0.
    const std::int64_t r = std::min<std::int64_t>(Count, a + covered - p);
    if (r <= 0) {
        return 0;
    }

    // Each stored block decrypts on its own, so only the blocks under [p, p + r) are read.
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int64_t pos = p;
    std::int64_t left = r;
    // When the position is inside a block, the rest of that block is taken first, then whole
    // blocks, then the head of the last block.
    if (pos % kBlock != 0) {
        std::int64_t take = std::min(left, kBlock - pos % kBlock);
        ReadPartialBlock(pos, out, take, fileSize);
        pos += take;
        out += take;
        left -= take;
    }
    std::int64_t whole = left / kBlock * kBlock;
    if (whole > 0) {
        ReadAt(pos, out, whole);
        // Whole blocks are decrypted in place in the caller's buffer.
        FPaes.Decrypt(out, static_cast<std::size_t>(whole / kBlock));
        pos += whole;
        out += whole;
        left -= whole;
    }
    if (left > 0) {
        ReadPartialBlock(pos, out, left, fileSize);
        pos += left;
    }
    Seek(pos, TSeekOrigin::soBeginning);
    return static_cast<std::int32_t>(r);
}

std::int32_t TAVAESStream::Write(const void*, std::int32_t) {
    throw Exception("no write support");
}

std::int64_t TAVAESStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    return TFileStream::Seek(Offset, Origin);
}

void TAVAESStream::DoDecrpyt(const std::string&, void*, std::int32_t) {}

void TAVAESStream::DoEncrpyt(const std::string&, std::vector<std::uint8_t>&, std::int32_t) {
    throw Exception("no encrypt support");
}

} // namespace quorvex
