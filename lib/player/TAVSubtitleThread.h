// A worker thread of one open movie; it runs TAVPlayer::SubtitleThreadBody and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVSubtitleThread : public TThread {
public:
    explicit TAVSubtitleThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVSubtitleThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->SubtitleThreadBody(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
