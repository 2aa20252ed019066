// The media type of stored files: a GstRTSPMedia that refuses to describe a file with no stream it can
// send (only subtitles, or codecs GStreamer can neither payload nor decode), so the client gets
// 503 Service Unavailable at DESCRIBE instead of an empty description and a failing PLAY.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

namespace qvlive {

GType StoredMediaType();

} // namespace qvlive
