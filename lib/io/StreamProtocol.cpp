/*
 * Lets FFmpeg read, write and seek the application's TStream objects through
 * "stream:<address><extension>" URLs. StreamUrl prints an object's address in decimal,
 * ParseStreamUrl reads it back, and TStream::FindLive turns that number into an object only while
 * the object is live. Opening the URL of a TAVAESNetStream also opens a nested connection to the
 * object's own URL, and the object reads through it until close detaches and closes it. Every
 * callback turns exceptions into AVERROR codes, so none crosses into FFmpeg.
 */
#include "io/StreamProtocol.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "io/TAVAESNetStream.h"
#include "io/TAVAsyncStream.h"
#include "platform/Exception.h"
#include "platform/THandleStream.h"

#include <cerrno>
#include <charconv>

namespace quorvex {

namespace {

constexpr char kPrefix[] = "stream:";

StreamContext* contextOf(URLContext* h) {
    return static_cast<StreamContext*>(h->priv_data);
}

int streamOpen(URLContext* h, const char* url, int flags, AVDictionary** options) noexcept {
    try {
        StreamContext* ctx = contextOf(h);
        std::int64_t number = 0;
        if (!url || !ParseStreamUrl(url, number)) {
            av_log(nullptr, AV_LOG_ERROR, "Invalid stream URL '%s'\n", url ? url : "");
            return AVERROR(EINVAL);
        }
        // The address was printed through intptr_t, and casting back restores the same bits;
        // FindLive gives null for an address with no live object.
        TStream* stream = TStream::FindLive(static_cast<std::uintptr_t>(number));
        if (!stream) {
            av_log(nullptr, AV_LOG_ERROR, "No stream object for URL '%s'\n", url);
            return AVERROR(ENOENT);
        }
        ctx->stream = stream;
        // The nested connection gets this URL's interrupt callback and options, so the caller can
        // abort it and its settings reach the inner protocol.
        if (auto* net = dynamic_cast<TAVAESNetStream*>(stream)) {
            int ret = ffurl_open_whitelist(&ctx->hd, net->Url().c_str(), flags, &h->interrupt_callback,
                                           options, nullptr, nullptr, nullptr);
            if (ret < 0) {
                // Keeps streamClose from closing a connection that never opened.
                ctx->hd = nullptr;
                return ret;
            }
            net->SetHandle(ctx->hd);
            return 0;
        }
        // Any other object is read from its start each time the URL is opened.
        stream->SetPosition(0);
        return 0;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int streamRead(URLContext* h, unsigned char* buf, int size) noexcept {
    try {
        std::int32_t got = contextOf(h)->stream->Read(buf, size);
        // A zero-byte read reaches FFmpeg as AVERROR_EOF, while negative results such as
        // AVERROR(EAGAIN) from a TAVAsyncStream pass through unchanged.
        return got == 0 ? AVERROR_EOF : got;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int streamWrite(URLContext* h, const unsigned char* buf, int size) noexcept {
    try {
        return contextOf(h)->stream->Write(buf, size);
    } catch (...) {
        return AVERROR(EIO);
    }
}

std::int64_t streamSeek(URLContext* h, std::int64_t pos, int whence) noexcept {
    try {
        StreamContext* ctx = contextOf(h);
        if (ctx->hd) {
            return ffurl_seek(ctx->hd, pos, whence);
        }
        TStream* stream = ctx->stream;
        // A TAVAsyncStream is still growing, so it has no end or size to report, and a seek from
        // the start past the bytes written so far returns -1.
        if (dynamic_cast<TAVAsyncStream*>(stream)) {
            switch (whence) {
            case SEEK_SET:
                return pos > stream->Size() ? -1 : stream->Seek(pos, TSeekOrigin::soBeginning);
            case SEEK_CUR:
                return stream->Seek(pos, TSeekOrigin::soCurrent);
            case SEEK_END:
            case AVSEEK_SIZE:
                return -1;
            default:
                return AVERROR(EINVAL);
            }
        }
        switch (whence) {
        case SEEK_SET:
            return stream->Seek(pos, TSeekOrigin::soBeginning);
        case SEEK_CUR:
            return stream->Seek(pos, TSeekOrigin::soCurrent);
        case SEEK_END:
            return stream->Seek(pos, TSeekOrigin::soEnd);
        case AVSEEK_SIZE:
            return stream->Size();
        default:
            return AVERROR(EINVAL);
        }
    } catch (...) {
        return AVERROR(EIO);
    }
}

int streamClose(URLContext* h) noexcept {
    StreamContext* ctx = contextOf(h);
    if (ctx->hd) {
        // The object must not keep a handle that is about to be freed.
        if (TStream::FindLive(reinterpret_cast<std::uintptr_t>(ctx->stream))) {
            if (auto* net = dynamic_cast<TAVAESNetStream*>(ctx->stream)) {
                net->SetHandle(nullptr);
            }
        }
        ffurl_close(ctx->hd);
        ctx->hd = nullptr;
    }
    return 0;
}

// A pointer does not fit FFmpeg's int handle; streams over a file descriptor report that instead.
int streamFileHandle(URLContext* h) noexcept {
    auto* handle = dynamic_cast<THandleStream*>(contextOf(h)->stream);
    return handle ? handle->Handle() : -1;
}

} // namespace

URLProtocol Stream_Protocol = {
    .name = "stream",
    .url_open = nullptr,
    .url_open2 = streamOpen,
    .url_read = streamRead,
    .url_write = streamWrite,
    .url_seek = streamSeek,
    .url_close = streamClose,
    .url_get_file_handle = streamFileHandle,
    .priv_data_class = nullptr,
    .priv_data_size = static_cast<int>(sizeof(StreamContext)),
    .flags = 0,
    .default_whitelist = "stream,http,https,tls,rtp,tcp,udp,crypto",
};

namespace {

// The comma expression registers the protocol during static initialization and yields true, so a
// constant can carry the call.
[[maybe_unused]] const bool streamProtocolAdded = (AddStartupProtocol(&Stream_Protocol), true);

} // namespace

std::string StreamUrl(const TStream& Stream, const std::string& Extension) {
    return kPrefix + std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(&Stream))) +
           Extension;
}

bool ParseStreamUrl(const std::string& Url, std::int64_t& Number) {
    std::string text = Url;
    std::size_t at = text.find(kPrefix);
    if (at != std::string::npos) {
        text.erase(at, sizeof(kPrefix) - 1);
    }
    std::size_t dot = text.rfind('.');
    std::size_t separator = text.find_last_of("/\\:");
    // The dot counts as an extension only when it comes after every separator: "stream:4096.mp4"
    // becomes 4096, but in "a.b/4096" the dot is kept and parsing fails.
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
        text.erase(dot);
    }
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a leading minus but not a plus, so one plus is skipped by hand.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [end, ec] = std::from_chars(first, last, Number);
    return first != last && ec == std::errc() && end == last;
}

TStream* GetStreamFromUrl(const std::string& Url) {
    std::int64_t number = 0;
    if (!ParseStreamUrl(Url, number)) {
        throw Exception("Invalid stream URL");
    }
    TStream* stream = TStream::FindLive(static_cast<std::uintptr_t>(number));
    if (!stream) {
        throw Exception("No stream object for URL");
    }
    return stream;
}

} // namespace quorvex
