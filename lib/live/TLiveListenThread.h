#pragma once

#include <cstdint>

#include "platform/TThread.h"

namespace quorvex {

// Runs the streaming library's live server loop until the server is released. Started by its
// constructor; owned and waited for by the live server.
class TLiveListenThread : public TThread {
public:
    explicit TLiveListenThread(std::uintptr_t handle);
    ~TLiveListenThread() override;
    TLiveListenThread(const TLiveListenThread&) = delete;
    TLiveListenThread& operator=(const TLiveListenThread&) = delete;

protected:
    void Execute() override;

private:
    std::uintptr_t FHandle;
};

} // namespace quorvex
