// A worker thread of one open movie; it runs TAVPlayer::OpenMovieInternal and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVOpenThread : public TThread {
public:
    explicit TAVOpenThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVOpenThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->OpenMovieInternal(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
