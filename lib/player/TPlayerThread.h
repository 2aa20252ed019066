// A worker thread of one open movie: it runs one method of the player (the open, the read loop, the
// refresh loop or a decoder's body) and is waited for by the player when it goes.
#pragma once

#include "player/TAVPlayer.h"
#include "platform/TThread.h"

namespace quorvex {

class TPlayerThread : public TThread {
public:
    using TBody = void (TAVPlayer::*)();

    TPlayerThread(TAVPlayer* player, TBody body) : FPlayer(player), FBody(body) {}
    ~TPlayerThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { (FPlayer->*FBody)(); }

private:
    TAVPlayer* FPlayer;
    TBody FBody;
};

} // namespace quorvex
