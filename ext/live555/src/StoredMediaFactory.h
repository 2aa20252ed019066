// The factory of stored files: GStreamer's file factory (demuxing without decoding wherever a payloader
// exists), extended where that factory decodes although a payloader exists after a parser: AC-3 goes out
// as AC-3 (rtpac3pay) and ADTS-framed AAC (MPEG-TS) as MPEG-4 generic AAC (aacparse to raw, rtpmp4gpay),
// instead of both being decoded into 16-bit PCM. The file is opened when a media is made, and only when it
// is still a regular file inside the media folder.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <string>

namespace qvlive {

// A new factory (full reference) for the file that canonicalPath names inside the media folder root, found
// at file (its real path) when it was mounted; its media are of type StoredMediaType(). Each media opens the
// file anew through OpenMediaFile, so a name that has come to lead outside root since gives no media.
GstRTSPMediaFactory* NewStoredMediaFactory(const std::string& root, const std::string& canonicalPath,
                                           const std::string& file);

// Whether the file open on fd (read from its start, the offset left alone) is of a kind no media is made
// for: an MPEG program stream (DVD VOB, MPEG-1/2 PS). Its demuxer leaves a stream without data after the
// seek of a PLAY, and GStreamer's media aborts the process when it then asks that stream for its rate.
bool IsRefusedKind(int fd);

} // namespace qvlive
