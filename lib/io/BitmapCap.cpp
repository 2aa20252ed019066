/*
 * Implements an FFmpeg demuxer that turns a live TBitmap into a raw video stream. The header
 * callback resolves the URL to a bitmap and describes one video stream from its size and depth.
 * Each packet read copies the bitmap's pixels under the process-wide recursive capture lock, which
 * drawing code also takes. Packets are stamped with the wall clock in microseconds. The format
 * record is built once and queued for registration during static initialisation.
 */
#include "io/BitmapCap.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "platform/TBitmap.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace quorvex {

namespace {

constexpr char kBottomUp[] = "BottomUp"; // with its zero byte: 9 bytes of extradata
constexpr int kBiRgb = 0;

// Private data of an open bmpcap input.
struct BitmapData {
    TBitmap* bmp;  // not owned
    int imageSize; // bytes of pixel data, fixed at opening
    std::int64_t lastPts;
};

std::recursive_mutex& captureLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Errors go back as negative FFmpeg codes; because the callback is noexcept and runs inside
// FFmpeg, any exception becomes EIO.
int bmpReadHeader(AVFormatContext* s) noexcept {
    try {
        auto* data = static_cast<BitmapData*>(s->priv_data);
        TBitmap* bmp = BitmapFromCaptureUrl(s->url);
        if (!bmp) {
            av_log(nullptr, AV_LOG_ERROR, "bmpcap: '%s' names no bitmap\n", s->url ? s->url : "");
            return AVERROR(EINVAL);
        }
        if (bmp->HandleType() != TBitmapHandleType::bmDIB) {
            return AVERROR(EINTR);
        }
        if (bmp->Empty()) {
            av_log(nullptr, AV_LOG_ERROR, "bmpcap: the bitmap is empty\n");
            return AVERROR(EINVAL);
        }
        data->bmp = bmp;
        // A 640x480 bitmap with a 2560-byte row stride gives 1228800 bytes per packet.
        data->imageSize = bmp->RowStride() * bmp->Height();
        data->lastPts = AV_NOPTS_VALUE;

        AVStream* st = avformat_new_stream(s, nullptr);
        if (!st) {
            return AVERROR(ENOMEM);
        }
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->bits_per_coded_sample = bmp->BytesPerPixel() * 8;
        par->width = bmp->Width();
        par->height = bmp->Height();
        // Stored uncompressed (BI_RGB): no four-character code, rows bottom-up.
        const int compression = kBiRgb;
        if (compression > 3) {
            par->codec_tag = static_cast<unsigned>(compression);
        }
        AVRational rate{30000, 1001};
        av_parse_video_rate(&rate, "ntsc");
        st->avg_frame_rate = rate;
        if (compression == kBiRgb) {
            par->extradata =
                static_cast<std::uint8_t*>(av_mallocz(sizeof(kBottomUp) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!par->extradata) {
                return AVERROR(ENOMEM);
            }
            std::memcpy(par->extradata, kBottomUp, sizeof(kBottomUp));
            par->extradata_size = static_cast<int>(sizeof(kBottomUp));
        }
        // Timestamps are in microseconds, the unit av_gettime returns in bmpReadPacket.
        avpriv_set_pts_info(st, 64, 1, 1000000);
        return 0;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int bmpReadPacket(AVFormatContext* s, AVPacket* pkt) noexcept {
    auto* data = static_cast<BitmapData*>(s->priv_data);
    try {
        std::lock_guard lock(captureLock());
        // The bitmap is looked up again by address on every packet, so one freed since opening is
        // reported instead of read.
        TBitmap* bmp = TBitmap::FindLive(reinterpret_cast<std::uintptr_t>(data->bmp));
        if (!bmp || bmp->HandleType() != TBitmapHandleType::bmDIB ||
            bmp->RowStride() * bmp->Height() != data->imageSize) {
            av_log(nullptr, AV_LOG_ERROR, "bmpcap: the bitmap was freed or changed its size or format\n");
            return AVERROR(EIO);
        }
        if (av_new_packet(pkt, data->imageSize) < 0) {
            return AVERROR(EIO);
        }
        std::memcpy(pkt->data, bmp->Bits(), static_cast<std::size_t>(data->imageSize));
    } catch (...) {
        return AVERROR(EIO);
    }
    // Stamps stay strictly increasing: if the clock returns 1000 again after a packet stamped
    // 1000, this packet gets 1001.
    std::int64_t now = av_gettime();
    if (data->lastPts != AV_NOPTS_VALUE && now <= data->lastPts) {
        now = data->lastPts + 1;
    }
    data->lastPts = now;
    pkt->pts = now;
    pkt->stream_index = 0;
    return pkt->size;
}

int bmpReadClose(AVFormatContext*) noexcept {
    return 0;
}

// The one place that knows the layout of FFmpeg's input format record.
AVInputFormat makeBmpDemuxer() {
    AVInputFormat f;
    std::memset(static_cast<void*>(&f), 0, sizeof(f));
    f.name = "bmpcap";
    f.long_name = nullptr;
    f.flags = AVFMT_NOFILE;
    f.priv_data_size = static_cast<int>(sizeof(BitmapData));
    f.read_header = bmpReadHeader;
    f.read_packet = bmpReadPacket;
    f.read_close = bmpReadClose;
    return f;
}

} // namespace

AVInputFormat bmp_demuxer = makeBmpDemuxer();

namespace {

// Queues the format for registration when this file's statics are initialised.
[[maybe_unused]] const bool bmpDemuxerAdded = (AddStartupInputFormat(&bmp_demuxer), true);

} // namespace

// Exposes the same recursive lock bmpReadPacket takes, so drawing into the bitmap and copying it
// never overlap.
void LockBmpCapture() {
    captureLock().lock();
}

void UnlockBmpCapture() {
    captureLock().unlock();
}

std::string BitmapCaptureUrl(const TBitmap& Bitmap) {
    return std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(&Bitmap)));
}

// Rejects empty text, a non-number, or trailing characters such as "123x"; a parsed number is
// returned only when FindLive knows a bitmap at that address.
TBitmap* BitmapFromCaptureUrl(const char* url) {
    std::string_view text(url ? url : "");
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return nullptr;
    }
    return TBitmap::FindLive(static_cast<std::uintptr_t>(number));
}

} // namespace quorvex
