// A worker thread of one open movie; it runs TAVPlayer::VideoThreadBody and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVVideoThread : public TThread {
public:
    explicit TAVVideoThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVVideoThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->VideoThreadBody(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
