/*
 * Every call holds FLock, so Detach waits for a forward in progress, and no forward starts after
 * Detach returns.
 */
#include "player/TPlayerLogger.h"

#include "player/TAVPlayer.h"

namespace quorvex {

void TPlayerLogger::DoLog(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FPlayer) {
        FPlayer->DoLog(level, text);
    }
}

int TPlayerLogger::GetLogLevel() {
    std::lock_guard<std::mutex> lock(FLock);
    return FPlayer ? FPlayer->GetLogLevel() : -8;
}

void TPlayerLogger::Detach() {
    std::lock_guard<std::mutex> lock(FLock);
    FPlayer = nullptr;
}

} // namespace quorvex
