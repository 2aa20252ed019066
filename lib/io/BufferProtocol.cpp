/*
 * Implements the buffer: protocol as a thin wrapper around an inner FFmpeg connection. Opening
 * strips the prefixes and opens the inner URL with the outer open's interrupt callback and
 * options. Reads loop until the requested count is filled, and seek and close pass straight
 * through. The protocol record is queued for registration during static initialisation.
 */
#include "io/BufferProtocol.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"

#include <cerrno>
#include <string>

namespace quorvex {

namespace {

constexpr char kPrefix[] = "buffer:";
constexpr int kPacketSize = 0x10000;

BufferContext* contextOf(URLContext* h) {
    return static_cast<BufferContext*>(h->priv_data);
}

int bufferOpen(URLContext* h, const char* url, int flags, AVDictionary** options) noexcept {
    try {
        const std::string inner = BufferInnerUrl(url ? url : "");
        // Tells FFmpeg to read in 64 KiB (0x10000) packets, the block size the header promises.
        h->max_packet_size = kPacketSize;
        BufferContext* ctx = contextOf(h);
        int ret = ffurl_open_whitelist(&ctx->inner, inner.c_str(), flags, &h->interrupt_callback, options,
                                       nullptr, nullptr, nullptr);
        if (ret < 0) {
            // Leaves no half-opened inner handle in the context when the open fails.
            ctx->inner = nullptr;
        }
        return ret;
    } catch (...) {
        return AVERROR(ENOMEM);
    }
}

// Fills the whole request. The end of the inner data (0 or AVERROR_EOF) returns what was gathered, so the
// last partial block reaches the reader; any other error drops what this request gathered.
int bufferRead(URLContext* h, unsigned char* buf, int size) noexcept {
    BufferContext* ctx = contextOf(h);
    ctx->CurDataCount = 0;
    int remaining = size;
    while (remaining > 0) {
        // Each call continues where the last one stopped: asking for 65536 bytes and getting
        // 40000, then 25536, fills the block in two inner reads.
        int got = ffurl_read(ctx->inner, buf + (size - remaining), remaining);
        if (got == 0 || got == AVERROR_EOF) {
            return size - remaining;
        }
        if (got < 0) {
            return -1;
        }
        remaining -= got;
    }
    return size;
}

std::int64_t bufferSeek(URLContext* h, std::int64_t pos, int whence) noexcept {
    return ffurl_seek(contextOf(h)->inner, pos, whence);
}

int bufferClose(URLContext* h) noexcept {
    BufferContext* ctx = contextOf(h);
    ffurl_close(ctx->inner);
    ctx->inner = nullptr;
    return 0;
}

} // namespace

URLProtocol Buffer_Protocol = {
    .name = "buffer",
    .url_open = nullptr,
    .url_open2 = bufferOpen,
    .url_read = bufferRead,
    .url_write = nullptr,
    .url_seek = bufferSeek,
    .url_close = bufferClose,
    .url_get_file_handle = nullptr,
    .priv_data_class = nullptr,
    .priv_data_size = static_cast<int>(sizeof(BufferContext)),
    .flags = 0,
    .default_whitelist = nullptr,
};

namespace {

[[maybe_unused]] const bool bufferProtocolAdded = (AddStartupProtocol(&Buffer_Protocol), true);

} // namespace

std::string BufferInnerUrl(std::string Url) {
    // Searches from the start each time, so prefixes are removed wherever they occur:
    // "buffer:buffer:file:a" becomes "file:a".
    for (std::size_t at = Url.find(kPrefix); at != std::string::npos; at = Url.find(kPrefix)) {
        Url.erase(at, sizeof(kPrefix) - 1);
    }
    return Url;
}

} // namespace quorvex
