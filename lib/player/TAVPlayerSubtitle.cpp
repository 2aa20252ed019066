// Subtitles: the decoder and its thread, expiry against the video clock, text subtitles handed to
// OnSubtitle and bitmap subtitles blended into the presented BGRA pictures; for the views, text subtitles
// drawn through libass and bitmap subtitles drawn on YUV pictures too.
#include "player/TAVPlayer.h"
#include "player/TPlayerThread.h"

#include "binding/EntryPoints.h"
#include "player/FFCompat.h"
#include "binding/FFPtr.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "player/SubtitleBlend.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// Channel values are held as int so that the blending products in blend_subrect, up to 255 × 255,
// cannot overflow a byte.
struct TRGBA {
    int r, g, b, a;
};

// Splits a subtitle palette entry (alpha in bits 24-31, then red, green, blue).
TRGBA RGBA_IN(std::uint32_t v) {
    // Reordered into r, g, b, a: for example 0x80FF0000 gives a = 128, r = 255, g = 0, b = 0.
    return TRGBA{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                 static_cast<int>(v & 0xff), static_cast<int>((v >> 24) & 0xff)};
}

// Clamps v into [lo, hi]; each caller passes an hi that is at least lo, because w and h are first
// limited to the picture size.
int clip(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// The request flag is cleared first, so a pending switch ends here even when no stream is chosen
// (number < 0) or the decoder cannot be opened. Either failure returns false and leaves no
// decoder.
bool TAVPlayer::InitSubtitle() {
    FSubtitle.changed = false;
    if (FSubtitle.number < 0) {
        return false;
    }
    AVStream* st = FIc->streams[FSubtitle.number];
    TCodecContextPtr avctx = OpenDecoder(st, TDecoderOpenOptions{});
    if (!avctx) {
        return false;
    }
    StartDecoder(skSubtitle, st, std::move(avctx), &TAVPlayer::SubtitleThreadBody);
    return true;
}

// Runs on the subtitle decoder thread. Each pass reserves a writable slot in the subtitle ring,
// decodes straight into it and publishes it with push(). It returns when the ring is aborted or
// decoding fails.
void TAVPlayer::SubtitleThreadBody() {
    // The styles of this decoder's text subtitles, handed on with each of them.
    std::shared_ptr<const std::string> header;
    // The decoder's style header is copied once, when the thread starts, and every subtitle this
    // thread produces shares that one copy.
    if (const AVCodecContext* avctx = subdec->avctx();
        avctx->subtitle_header && avctx->subtitle_header_size > 0) {
        header = std::make_shared<const std::string>(reinterpret_cast<const char*>(avctx->subtitle_header),
                                                     static_cast<std::size_t>(avctx->subtitle_header_size));
    }
    for (;;) {
        TVideoFrame* sp = subpq->peek_writable();
        if (!sp) {
            return; // the subtitle queue was aborted
        }
        // A result of 0 means no subtitle was completed, so the same slot is reused on the next
        // pass without being pushed.
        const int got = subdec->decode_frame(nullptr, &sp->sub);
        if (got < 0) {
            return;
        }
        if (got == 0) {
            continue;
        }
        // The subtitle's pts is in microseconds: 2500000 becomes 2.5 s. A subtitle without a time
        // stamp is placed at 0.
        sp->pts = sp->sub.pts != AV_NOPTS_VALUE ? static_cast<double>(sp->sub.pts) / 1000000.0 : 0;
        // The serial ties the subtitle to the packet queue's generation. ExpireSubtitles and
        // DisplaySubtitle drop any subtitle whose serial no longer matches the queue.
        sp->serial = subdec->pkt_serial;
        sp->width = subdec->avctx()->width;
        sp->height = subdec->avctx()->height;
        sp->subtitle_header = header;
        subpq->push();
    }
}

// Discards every subtitle still queued, leaving the ring empty.
void TAVPlayer::FlushSubtitleQueue() {
    if (!subpq) {
        return;
    }
    while (subpq->nb_remaining() > 0) {
        subpq->next();
    }
}

// Drops subtitles from the head while one of three holds: the head belongs to an old serial, its
// end time has passed on the video clock, or the next subtitle is already due. For example, a head
// at pts 10 with end_display_time 3000 ms goes once the clock passes 13.0.
void TAVPlayer::ExpireSubtitles() {
    if (!subpq || !FSubtitle.queue) {
        return;
    }
    while (subpq->nb_remaining() > 0) {
        const TVideoFrame* sp = subpq->peek();
        const TVideoFrame* sp2 = subpq->nb_remaining() > 1 ? subpq->peek_next() : nullptr;
        const double now = FSync.vidclk.Pts();
        if (sp->serial != FSubtitle.queue->Serial() || now > sp->pts + sp->sub.end_display_time / 1000.0 ||
            (sp2 && now > sp2->pts + sp2->sub.start_display_time / 1000.0)) {
            subpq->next();
        } else {
            break;
        }
    }
}

// The view copy of the previous subtitle is dropped on every call. Only the head subtitle can be
// shown, and only once the picture's pts reaches the subtitle's start; a picture without a pts
// shows none.
void TAVPlayer::DisplaySubtitle(TVideoFrame* vp) {
    if (!vp) {
        return;
    }
    vp->viewbmp.reset();
    if (FSubtitle.number < 0 || !subpq || !FSubtitle.queue || !vp->bmp) {
        return;
    }
    const TVideoFrame* sp = subpq->nb_remaining() > 0 ? subpq->peek() : nullptr;
    if (sp && (sp->serial != FSubtitle.queue->Serial() || std::isnan(vp->pts) ||
               vp->pts < sp->pts + sp->sub.start_display_time / 1000.0)) {
        sp = nullptr; // nothing due
    }
    // This runs even when nothing is due, so overlay events that were already fed keep being drawn
    // for the views.
    DrawSubtitlesForViews(vp, sp);
    if (!sp) {
        return;
    }
    bool shown = false;
    // A nonzero format marks text subtitles, which are handed to OnSubtitle. Bitmap subtitles are
    // blended only into BGRA pictures.
    if (sp->sub.format != 0) {
        for (unsigned i = 0; i < sp->sub.num_rects; ++i) {
            const AVSubtitleRect* rect = sp->sub.rects[i];
            const std::string text = rect->text ? rect->text : "";
            const std::string ass = rect->ass ? rect->ass : "";
            // Rectangles whose text and ASS are both blank are not reported.
            if (!Trim(text).empty() || !Trim(ass).empty()) {
                DoSubtitle(text, ass);
                shown = true;
            }
        }
    } else if (vp->bmp->format == AV_PIX_FMT_BGRA && sp->sub.num_rects > 0) {
        // The picture's buffer may still be shared with the filter graph's pool.
        if (av_frame_make_writable(vp->bmp.get()) < 0) {
            return;
        }
        for (unsigned i = 0; i < sp->sub.num_rects; ++i) {
            blend_subrect(vp, sp->sub.rects[i]);
        }
        shown = true;
    } else if (vp->viewbmp) {
        shown = true; // drawn on the YUV picture the views show
    }
    // Each distinct subtitle is counted once, however many pictures it stays on. The pts is
    // compared too because ring slots, and so the pointers, are reused.
    if (shown && (sp != FLastSubtitleShown || sp->pts != FLastSubtitlePts)) {
        FLastSubtitleShown = sp;
        FLastSubtitlePts = sp->pts;
        ++FSubtitlesShown;
    }
}

// Feeds text subtitles to the libass overlay and paints bitmap subtitles on a YUV copy for the
// views. It then lets the overlay draw. The caller has already checked that the subtitle queue
// exists.
void TAVPlayer::DrawSubtitlesForViews(TVideoFrame* vp, const TVideoFrame* sp) {
    const int number = FSubtitle.number;
    if (number != FOverlayStream) {
        // Another stream (or none): the events of the old one no longer apply.
        FOverlay.Reset();
        FOverlayStream = number;
    }
    FOverlay.SyncSerial(FSubtitle.queue->Serial());
    if (!FDrawSubtitles || FDisableSubtitle) {
        return;
    }
    {
        // Without a view nobody would see the drawing: no copy, no fonts loaded.
        std::lock_guard<std::mutex> lock(FViewMutex);
        if (FViewList.empty()) {
            return;
        }
    }
    if (sp && sp->sub.format != 0) {
        if (!FOverlay.Feed(sp->sub, sp->pts, sp->serial, sp->subtitle_header)) {
            const std::string error = FOverlay.TakeError();
            if (!error.empty()) {
                DoLog(AV_LOG_WARNING, error);
            }
        }
    } else if (sp && vp->bmp->format == AV_PIX_FMT_YUV420P && sp->sub.num_rects > 0) {
        // BGRA pictures carry the bitmap subtitle themselves; YUV pictures get it only for the views.
        TFramePtr copy(av_frame_clone(vp->bmp.get()));
        if (!copy || av_frame_make_writable(copy.get()) < 0) {
            return;
        }
        const AVFrame* picture = copy.get();
        for (unsigned i = 0; i < sp->sub.num_rects; ++i) {
            const AVSubtitleRect* rect = sp->sub.rects[i];
            // Rectangles without pixel or palette data, or with an empty size, are skipped.
            if (!rect || !rect->data[0] || !rect->data[1] || rect->w <= 0 || rect->h <= 0) {
                continue;
            }
            // As for BGRA pictures: no scaling, the rectangle kept inside the picture.
            const int w = std::min(rect->w, picture->width);
            const int h = std::min(rect->h, picture->height);
            const TSubtitlePaletted image{clip(rect->x, 0, picture->width - w),
                                          clip(rect->y, 0, picture->height - h),
                                          w,
                                          h,
                                          rect->data[0],
                                          rect->linesize[0],
                                          reinterpret_cast<const std::uint32_t*>(rect->data[1]),
                                          rect->nb_colors > 0 ? std::min(rect->nb_colors, 256) : 256};
            BlendSubtitlePalettedYuv(copy.get(), image);
        }
        vp->viewbmp = std::move(copy);
    }
    FOverlay.Draw(vp->bmp.get(), vp->pts, vp->viewbmp);
}

// Alpha-blends one paletted rectangle into a BGRA picture in place, writing blue, green and red to
// bytes 0, 1 and 2 and leaving byte 3 as it was. For example, a black pixel under red 255 at alpha
// 128 becomes (0·127 + 255·128)/255 = 128.
void TAVPlayer::blend_subrect(TVideoFrame* vp, const AVSubtitleRect* rect) const {
    AVFrame* picture = vp->bmp.get();
    if (!picture || !rect || !rect->data[0] || !rect->data[1]) {
        return;
    }
    const int W = picture->width;
    const int H = picture->height;
    // The width limit is the view's 16-aligned width, which may exceed the picture: keep inside both.
    const int w = std::min(clip(rect->w, 0, RoundTo16(VideoWidth())), W);
    const int h = std::min(clip(rect->h, 0, VideoHeight()), H);
    if (w <= 0 || h <= 0) {
        return;
    }
    const int x = clip(rect->x, 0, W - w);
    const int y = clip(rect->y, 0, H - h);
    const auto* palette = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
    const int colours = rect->nb_colors > 0 ? std::min(rect->nb_colors, 256) : 256;
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = rect->data[0] + static_cast<std::ptrdiff_t>(row) * rect->linesize[0];
        std::uint8_t* dst = picture->data[0] + static_cast<std::ptrdiff_t>(y + row) * picture->linesize[0] +
                            static_cast<std::ptrdiff_t>(x) * 4;
        for (int col = 0; col < w; ++col, dst += 4) {
            const int index = src[col];
            // A byte index beyond the palette's colour count is left unpainted, as is any fully
            // transparent colour.
            if (index >= colours) {
                continue;
            }
            const TRGBA c = RGBA_IN(palette[index]);
            if (c.a == 0) {
                continue;
            }
            dst[2] = static_cast<std::uint8_t>((dst[2] * (255 - c.a) + c.r * c.a) / 255);
            dst[1] = static_cast<std::uint8_t>((dst[1] * (255 - c.a) + c.g * c.a) / 255);
            dst[0] = static_cast<std::uint8_t>((dst[0] * (255 - c.a) + c.b * c.a) / 255);
        }
    }
}

// Hands one text subtitle to OnSubtitle, if a handler is set.
void TAVPlayer::DoSubtitle(const std::string& text, const std::string& ass) {
    if (OnSubtitle) {
        OnSubtitle(this, text, ass);
    }
}

} // namespace quorvex
