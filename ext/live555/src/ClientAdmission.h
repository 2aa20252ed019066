// Who gets a connection, and how much a connection may send: the accepting side of both servers.
//
// A server keeps at most MaxClients() connections at once: a new connection beyond that takes the place of
// the longest-connected client without a session (an idle connection cannot keep a player out), or is
// closed at once when every client has a session. Accepting rests for a moment when the process has no
// descriptor left for a new connection instead of retrying at once, and a request that announces a body
// larger than kMaxRequestBody closes its connection before any of that body is read.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

namespace qvlive {

// The largest request body (Content-Length) a client may send, tunnelled or not.
constexpr guint kMaxRequestBody = 128 * 1024;

// Connections a server keeps at once: QV_RTSP_MAX_CLIENTS when set to a positive number, otherwise 256,
// lowered when the descriptor limit (RLIMIT_NOFILE) would not leave room for that many clients (32
// descriptors kept back, 4 per client).
int MaxClients();

// Applies the request limits to every client server accepts from now on.
void LimitRequests(GstRTSPServer* server);

// A source that listens on server's address and service and hands accepted connections to server, taking
// at most maxClients at once. Full reference, to be attached to the server's context; destroying it
// closes the listening socket. *boundPort receives the port it listens on. nullptr (and *error set) when the
// socket cannot be opened.
GSource* CreateListenSource(GstRTSPServer* server, int maxClients, int* boundPort, GError** error);

} // namespace qvlive
