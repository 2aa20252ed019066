/*
 * Decrypts a remote AES-encrypted resource on the fly through the FFmpeg connection that the
 * stream: protocol hands over. Read fetches whole 256-byte chunks around the position and returns
 * only the requested plain bytes, while Seek and the size go straight to that connection.
 */
#include "io/TAVAESNetStream.h"

#include "binding/EntryPoints.h"
#include "io/AESCrypt.h"
#include "platform/Exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace quorvex {

namespace {

constexpr std::int64_t kChunk = 256;

} // namespace

TAVAESNetStream::TAVAESNetStream(const std::string& AUrl, const std::string& AKey)
    : FUrl(AUrl), FPaes(AESKeyFromText(AKey)) {}

TAVAESNetStream::~TAVAESNetStream() = default;

std::int32_t TAVAESNetStream::Read(void* Buffer, std::int32_t Count) {
    if (!FHandle) {
        return AVERROR(EIO);
    }
    if (Count <= 0) {
        return 0;
    }
    const std::int64_t p = ffurl_seek(FHandle, 0, SEEK_CUR);
    if (p < 0) {
        return static_cast<std::int32_t>(p);
    }
    // Worked case: position 300 and Count 100 give chunk start 256 and 256 bytes. Those 16 blocks
    // are read completely and decrypted, bytes 44 to 143 of them are copied out, and the
    // connection, now at 512, is moved back to 400.
    const std::int64_t a = p / kChunk * kChunk;
    const std::int64_t n = (Count % kChunk == 0 && p % kChunk == 0) ? Count : (Count / kChunk + 1) * kChunk;
    // Decryption must start on a chunk boundary, so the connection is moved back to the start of
    // the chunk that holds the position.
    if (a != p) {
        std::int64_t moved = ffurl_seek(FHandle, a, SEEK_SET);
        if (moved < 0) {
            return static_cast<std::int32_t>(moved);
        }
    }
    FCache.resize(static_cast<std::size_t>(n));
    std::int64_t got = 0;
    while (got < n) {
        int k = ffurl_read(FHandle, FCache.data() + got,
                           static_cast<int>(std::min<std::int64_t>(n - got, INT_MAX)));
        // An end met before the chunks are complete ends the request without delivering any bytes.
        if (k == 0 || k == AVERROR_EOF) {
            return AVERROR_EOF;
        }
        if (k < 0) {
            return k;
        }
        got += k;
    }
    FPaes.Decrypt(FCache.data(), static_cast<std::size_t>(n / 16));
    const std::int64_t r = std::min<std::int64_t>(Count, a + n - p);
    std::memcpy(Buffer, FCache.data() + (p - a), static_cast<std::size_t>(r));
    // The connection needs moving back to just after the returned bytes only when the request
    // stopped short of the chunks that were read.
    if (a + n != p + r) {
        ffurl_seek(FHandle, p + r, SEEK_SET);
    }
    return static_cast<std::int32_t>(r);
}

std::int32_t TAVAESNetStream::Write(const void*, std::int32_t) {
    throw Exception("no write support");
}

std::int64_t TAVAESNetStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (!FHandle) {
        return -1;
    }
    switch (Origin) {
    case TSeekOrigin::soBeginning:
        return ffurl_seek(FHandle, Offset, SEEK_SET);
    case TSeekOrigin::soCurrent:
        return ffurl_seek(FHandle, Offset, SEEK_CUR);
    case TSeekOrigin::soEnd:
        return ffurl_seek(FHandle, Offset, SEEK_END);
    }
    return 0;
}

std::int64_t TAVAESNetStream::GetSize() {
    return FHandle ? ffurl_seek(FHandle, 0, AVSEEK_SIZE) : -1;
}

void TAVAESNetStream::DoDecrpyt(const std::string&, void*, std::int32_t) {}

void TAVAESNetStream::DoEncrpyt(const std::string&, std::vector<std::uint8_t>&, std::int32_t) {
    throw Exception("no encrypt support");
}

} // namespace quorvex
