// The factory of stored files: GStreamer's file factory (demuxing without decoding wherever a payloader
// exists), extended where that factory decodes although a payloader exists after a parser: AC-3 goes out
// as AC-3 (rtpac3pay) and ADTS-framed AAC (MPEG-TS) as MPEG-4 generic AAC (aacparse to raw, rtpmp4gpay),
// instead of both being decoded into 16-bit PCM.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

namespace qvlive {

// A new factory for the file URI (full reference); its media are of type StoredMediaType().
GstRTSPMediaFactory* NewStoredMediaFactory(const char* uri);

} // namespace qvlive
