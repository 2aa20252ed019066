// The access check of both servers: a GstRTSPAuth whose URL check runs before any media lookup.
//
// Every request is authenticated first (Digest only; a request without valid credentials gets the same
// 401 challenge whatever it names), recording requests are refused, and only then, for a stored-media
// server, the named file is resolved inside the media folder and mounted on demand.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <string>

namespace qvlive {

// A new access check (full reference). mounts receives the on-demand mounts of stored media when
// mediaRoot is not empty (a real folder path). With requireAuth false every request is allowed.
GstRTSPAuth* NewRtspAuth(bool requireAuth, const std::string& mediaRoot, GstRTSPMountPoints* mounts);

} // namespace qvlive
