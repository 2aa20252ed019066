/*
 * Runs live555_live_start on its own thread from construction. The destructor waits for that loop
 * to return.
 */
#include "live/TLiveListenThread.h"

#include "live/Live555Lib.h"

namespace quorvex {

TLiveListenThread::TLiveListenThread(std::uintptr_t handle) : FHandle(handle) {
    Start();
}

TLiveListenThread::~TLiveListenThread() {
    WaitFor();
}

void TLiveListenThread::Execute() {
    if (live555_live_start) {
        live555_live_start(FHandle);
    }
}

} // namespace quorvex
