// A worker thread of one open movie; it runs TAVPlayer::ReadLoop and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVReadThread : public TThread {
public:
    explicit TAVReadThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVReadThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->ReadLoop(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
