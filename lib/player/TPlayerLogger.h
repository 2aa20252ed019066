// The logger a player registers for its threads. It forwards to the player until the player detaches it;
// the registry may still hold it afterwards, and it then drops the messages.
#pragma once

#include "binding/IAVLogger.h"

#include <mutex>

namespace quorvex {

class TAVPlayer;

class TPlayerLogger : public IAVLogger {
public:
    explicit TPlayerLogger(TAVPlayer* player) : FPlayer(player) {}
    void DoLog(int level, const std::string& text) override;
    int GetLogLevel() override;
    // After this returns, no call reaches the player. Any thread.
    void Detach();

private:
    std::mutex FLock; // guards FPlayer, held while forwarding
    TAVPlayer* FPlayer;
};

} // namespace quorvex
