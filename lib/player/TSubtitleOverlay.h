// Text subtitles drawn on the pictures that the views present, through libass. The player feeds it the
// due text subtitles of the selected stream (their ASS events) and asks it for each presented picture; the
// styles come from the subtitle decoder's header. Refresh thread only; Reset also from the thread that
// stopped the refresh thread.
#pragma once

#include "binding/FFPtr.h"
#include "player/AssLib.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;
struct AVSubtitle;

namespace quorvex {

class TSubtitleOverlay {
public:
    TSubtitleOverlay() = default;
    TSubtitleOverlay(const TSubtitleOverlay&) = delete;
    TSubtitleOverlay& operator=(const TSubtitleOverlay&) = delete;

    // Adds the ASS events of a text subtitle whose own time is pts (seconds) to the track. header is the
    // decoder's subtitle header (shared with every subtitle that decoder made): a different one starts a
    // new track with its styles. serial is the subtitle's packet serial: a new serial (a seek) drops the
    // events of the old one first. Feeding the same subtitle again adds nothing. False when libass cannot
    // be used; Error() then says why (once per overlay).
    bool Feed(const AVSubtitle& sub, double pts, int serial,
              const std::shared_ptr<const std::string>& header);
    // Drops the events of an older serial (after a seek nothing of the old position stays).
    void SyncSerial(int serial);
    // Draws the events due at pts (seconds) on source. The first image drawn makes *target a private copy of
    // source (when it is not one already); source itself is never changed. True when anything was drawn.
    bool Draw(const AVFrame* source, double pts, TFramePtr& target);
    // Forgets the track and its events (stream off, switched or closed); the renderer is kept.
    void Reset();

    // Why libass could not be used, empty while it can. Taken once: the next call returns empty.
    std::string TakeError();

private:
    bool Start();

    TAssLibraryPtr FLibrary;
    TAssRendererPtr FRenderer;                  // made with FLibrary, released before it (declared after it)
    TAssTrackPtr FTrack;                        // made with FLibrary
    std::shared_ptr<const std::string> FHeader; // the header FTrack was made with
    int FSerial = -1;
    // The last subtitle fed, so that presenting it again adds nothing.
    const AVSubtitle* FFedSub = nullptr;
    std::int64_t FFedPts = 0;
    bool FFailed = false;
    std::string FError;
};

} // namespace quorvex
