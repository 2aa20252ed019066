/*
 * Draws ASS subtitle events onto video frames with libass, which Start loads on first use; a
 * failure is remembered, so loading is tried once and TakeError hands out the reason once. Feed
 * builds a track for the current codec header and adds each event's ASS chunks at its start time
 * in milliseconds. SyncSerial empties the track when the serial changes, so events from before a
 * seek are not drawn. Draw renders the track at a pts and blends every visible image into a
 * private copy of the source frame, made only when something is drawn.
 */
#include "player/TSubtitleOverlay.h"

#include "binding/EntryPoints.h"
#include "player/AssEntryPoints.h"
#include "player/SubtitleBlend.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace quorvex {

namespace {

// libass talks a lot at its informational levels; the player has nowhere useful to put that.
void QuietMessages(int, const char*, va_list, void*) noexcept {}

std::int64_t Milliseconds(double seconds) {
    // Rounds to the nearest millisecond; 1.5 s gives 1500.
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

} // namespace

bool TSubtitleOverlay::Start() {
    if (FRenderer) {
        return true;
    }
    // A failed start is never retried.
    if (FFailed) {
        return false;
    }
    std::string error;
    if (!LoadAssLib(&error)) {
        FFailed = true;
        FError = "Subtitles are not drawn: " + error;
        return false;
    }
    FLibrary.reset(ass_library_init());
    if (FLibrary) {
        ass_set_message_cb(FLibrary.get(), QuietMessages, nullptr);
        FRenderer.reset(ass_renderer_init(FLibrary.get()));
    }
    // On any failure both objects are dropped, so FRenderer alone tells whether Start succeeded.
    if (!FRenderer) {
        FLibrary.reset();
        FFailed = true;
        FError = "Subtitles are not drawn: libass could not start";
        return false;
    }
    // Fonts come from fontconfig's configuration of this machine; "sans-serif" is the fallback family.
    ass_set_fonts(FRenderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    return true;
}

std::string TSubtitleOverlay::TakeError() {
    std::string error;
    error.swap(FError);
    return error;
}

void TSubtitleOverlay::SyncSerial(int serial) {
    if (serial != FSerial) {
        if (FTrack) {
            ass_flush_events(FTrack.get());
        }
        FSerial = serial;
        FFedSub = nullptr;
    }
}

bool TSubtitleOverlay::Feed(const AVSubtitle& sub, double pts, int serial,
                            const std::shared_ptr<const std::string>& header) {
    if (!Start()) {
        return false;
    }
    // The header is compared by pointer: a new shared string, even with the same text, builds a
    // fresh track and loses the events fed so far.
    if (!FTrack || header != FHeader) {
        FTrack.reset(ass_new_track(FLibrary.get()));
        FHeader = header;
        FFedSub = nullptr;
        if (!FTrack) {
            return false;
        }
        if (header && !header->empty()) {
            std::string styles = *header; // libass may write into what it parses
            ass_process_codec_private(FTrack.get(), styles.data(), static_cast<int>(styles.size()));
        }
    }
    // Runs after a possible new track so the serial is still recorded, and a changed serial
    // flushes the events.
    SyncSerial(serial);
    // start_display_time is in milliseconds after pts; pts 12.5 s with a start of 200 ms gives
    // 12700.
    const std::int64_t start = Milliseconds(pts) + sub.start_display_time;
    // Feeding the same AVSubtitle at the same start again is skipped, so a caller can feed the
    // current subtitle on every refresh without adding duplicate events; FFedSub only identifies
    // it and is never read through.
    if (&sub == FFedSub && start == FFedPts) {
        return true;
    }
    FFedSub = &sub;
    FFedPts = start;
    // An open end (no duration known) lasts until a later event covers it.
    const std::int64_t duration =
        sub.end_display_time > sub.start_display_time &&
                sub.end_display_time != std::numeric_limits<std::uint32_t>::max()
            ? static_cast<std::int64_t>(sub.end_display_time) - sub.start_display_time
            : std::int64_t{24} * 3600 * 1000;
    // Rects without ASS text are skipped; only text events reach libass.
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* rect = sub.rects[i];
        if (!rect || !rect->ass) {
            continue;
        }
        // FFmpeg hands out events in the Matroska chunk layout libass reads ("ReadOrder,Layer,Style,...").
        std::string chunk = rect->ass;
        // The chunk is copied for the same reason as the header: libass may write into what it
        // parses.
        ass_process_chunk(FTrack.get(), chunk.data(), static_cast<int>(chunk.size()), start, duration);
    }
    return true;
}

bool TSubtitleOverlay::Draw(const AVFrame* source, double pts, TFramePtr& target) {
    // Nothing is drawn before the first Feed has made a track, without a renderer, or for an empty
    // source or a NaN pts.
    if (!FTrack || !FRenderer || !source || source->width <= 0 || source->height <= 0 || std::isnan(pts)) {
        return false;
    }
    // The sizes are set on every call, so frames whose size changes render at their own
    // resolution.
    ass_set_storage_size(FRenderer.get(), source->width, source->height);
    ass_set_frame_size(FRenderer.get(), source->width, source->height);
    int changed = 0;
    ASS_Image* images = ass_render_frame(FRenderer.get(), FTrack.get(), Milliseconds(pts), &changed);
    bool drawn = false;
    for (const ASS_Image* img = images; img; img = img->next) {
        // libass keeps transparency in the low byte of color (0 is opaque), so opacity is its
        // complement; 0x40 gives 191, and fully transparent images are skipped.
        const int opacity = 255 - static_cast<int>(img->color & 0xff);
        if (opacity == 0 || img->w <= 0 || img->h <= 0) {
            continue;
        }
        // source is cloned only at the first visible image. A target the caller already set is
        // drawn onto as it is.
        if (!target) {
            target.reset(av_frame_clone(source));
            if (!target) {
                return false;
            }
        }
        // A no-op when the copy is already private.
        if (av_frame_make_writable(target.get()) < 0) {
            // On failure target is dropped, so a partly drawn frame is never returned.
            target.reset();
            return false;
        }
        const TSubtitleMask mask{img->dst_x,
                                 img->dst_y,
                                 img->w,
                                 img->h,
                                 img->bitmap,
                                 img->stride,
                                 static_cast<int>((img->color >> 24) & 0xff),
                                 static_cast<int>((img->color >> 16) & 0xff),
                                 static_cast<int>((img->color >> 8) & 0xff),
                                 opacity};
        // The blend comes first in the expression so it runs for every image, and drawn stays true
        // once any blend reported a change.
        drawn = BlendSubtitleMask(target.get(), mask) || drawn;
    }
    return drawn;
}

void TSubtitleOverlay::Reset() {
    // Library, renderer and FFailed stay; only the track, header and serial state are cleared.
    FTrack.reset();
    FHeader.reset();
    FSerial = -1;
    FFedSub = nullptr;
}

} // namespace quorvex
