#pragma once

#include <cstdint>

#include "platform/TThread.h"

namespace quorvex {

// Runs the streaming library's stored-media server loop until the stop flag is set. Started by its
// constructor; owned and waited for by the server.
class TListenThread : public TThread {
public:
    TListenThread(std::uintptr_t handle, const volatile char* stopFlag);
    ~TListenThread() override;
    TListenThread(const TListenThread&) = delete;
    TListenThread& operator=(const TListenThread&) = delete;

protected:
    void Execute() override;

private:
    std::uintptr_t FHandle;
    const volatile char* FStopFlag;
};

} // namespace quorvex
