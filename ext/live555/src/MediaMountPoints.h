// The mount points of a stored-media server: one mount per file whatever the spelling of its name. Every
// request's path is looked up in its canonical form (CanonicalUrlPath), so "/clip.mp4", "/cl%69p.mp4" and
// "/%63lip.mp4" name one mount and one session media.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

namespace qvlive {

// New mount points (full reference).
GstRTSPMountPoints* NewMediaMountPoints();

} // namespace qvlive
