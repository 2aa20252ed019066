/*
 * Runs live555_rtsp_start on its own thread with the stop flag. Destroying it blocks until that
 * loop returns.
 */
#include "live/TListenThread.h"

#include "live/Live555Lib.h"

namespace quorvex {

TListenThread::TListenThread(std::uintptr_t handle, const volatile char* stopFlag)
    : FHandle(handle), FStopFlag(stopFlag) {
    Start();
}

TListenThread::~TListenThread() {
    WaitFor();
}

void TListenThread::Execute() {
    if (live555_rtsp_start) {
        live555_rtsp_start(FHandle, FStopFlag);
    }
}

} // namespace quorvex
