// A worker thread of one open movie; it runs TAVPlayer::RefreshLoop and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVRefreshThread : public TThread {
public:
    explicit TAVRefreshThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVRefreshThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->RefreshLoop(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
