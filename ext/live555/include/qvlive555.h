/*
 * The RTSP streaming library of Quorvex (libqvlive555.so), built on gst-rtsp-server. The component library
 * loads it at run time and calls these functions; see README.md for the contract.
 *
 * Handles are opaque non-zero numbers (0 means failure). A handle that was released, or never existed, is
 * ignored by every function, so a late call with a stale handle does nothing.
 */
#ifndef QV_LIVE555_H
#define QV_LIVE555_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handed to live555_live_init; must stay valid until live555_live_uninit has returned. */
typedef struct LiveEncoderCallback {
    void* arg;
    /* Gives back a packet obtained from GetFrame. The result carries no meaning. */
    int32_t (*ReleaseFrame)(void* arg, int32_t video, void* pkt);
    /* Takes the oldest frame of a kind: packet reference (NULL when none), payload, size in bytes, pts and
     * duration in microseconds. Returns 1 while the serving component is active, otherwise 0. */
    int32_t (*GetFrame)(void* arg, int32_t video, void** pkt, uint8_t** frameBuffer, uint32_t* frameSize,
                        int64_t* pts, int32_t* duration);
} LiveEncoderCallback;

/* Stored media from mediaPath (which must be an existing folder). port 0 picks a free port. tunnelPort: a
 * second port for RTSP over HTTP (0: a free one; negative or equal to the RTSP port: none, the RTSP port
 * takes tunnelled clients anyway). */
uintptr_t live555_rtsp_init(uint16_t port, int32_t tunnelPort, int32_t authentication, const char* mediaPath);
void live555_rtsp_addUser(uintptr_t handle, const char* userName, const char* password);
void live555_rtsp_getUrlPrefix(uintptr_t handle, char* buffer, int32_t bufferSize);
/* Runs the server loop on the calling thread until the first byte of *stopFlag is non-zero. */
void live555_rtsp_start(uintptr_t handle, const volatile char* stopFlag);
/* Stops the loop if it still runs, waits for it to end and releases the server. */
void live555_rtsp_uninit(uintptr_t handle);

/* One live stream: mask 1 = H.264 video, 2 = PCM S16LE 44,100 Hz stereo audio, or both. */
uintptr_t live555_live_init(int32_t streamMask, uint16_t port, int32_t tunnelPort, int32_t authentication,
                            LiveEncoderCallback* callback, const char* streamName);
void live555_live_addUser(uintptr_t handle, const char* userName, const char* password);
void live555_live_getUrl(uintptr_t handle, char* buffer, int32_t bufferSize);
/* Runs the server loop on the calling thread until live555_live_uninit. */
void live555_live_start(uintptr_t handle);
/* A frame of a kind is ready: it is fetched through GetFrame and given back through ReleaseFrame before
 * this call returns. The call may wait to pace the stream to its time stamps. */
void live555_live_onFrame(uintptr_t handle, int32_t video);
/* The stream has ended: no more frames are taken (an onFrame in progress is waited for) and the viewers are
 * sent the stream's end, so that they play what they hold and leave on their own; the server keeps answering
 * them until live555_live_uninit. */
void live555_live_end(uintptr_t handle);
/* Stops the loop, waits for it and for any onFrame in progress, releases the server. */
void live555_live_uninit(uintptr_t handle);

/* The port RTSP-over-HTTP clients reach the server on (the RTSP port when there is no separate tunnel
 * port), or -1 when the tunnel port could not be opened. */
int32_t live555_getTunnelPort(uintptr_t handle);

/* The number of clients connected to the server (both ports) at the time of the call, or -1 for a handle
 * that does not exist. Any thread. */
int32_t live555_getClientCount(uintptr_t handle);

#ifdef __cplusplus
}
#endif

#endif
