// A worker thread of one open movie; it runs TAVPlayer::AudioThreadBody and is waited for by the player.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TAVAudioThread : public TThread {
public:
    explicit TAVAudioThread(TAVPlayer* player) : FPlayer(player) {}
    ~TAVAudioThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FPlayer->AudioThreadBody(); }

private:
    TAVPlayer* FPlayer;
};

} // namespace quorvex
