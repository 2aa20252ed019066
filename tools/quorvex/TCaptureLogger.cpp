/*
 * Keeps the latest message whose level number is at or below the error level's, under a mutex, so
 * LastError can read it from any thread.
 */
#include "TCaptureLogger.h"

namespace quorvex::cli {

// Messages above that level are dropped without taking the lock, so FLastError changes only on
// errors.
void TCaptureLogger::DoLog(int level, const std::string& text) {
    if (level <= quorvex::GetLogLevel(llError)) {
        std::lock_guard lock(FLock);
        FLastError = text;
    }
}

int TCaptureLogger::GetLogLevel() {
    return quorvex::GetLogLevel(llError);
}

std::string TCaptureLogger::LastError() const {
    std::lock_guard lock(FLock);
    return FLastError;
}

} // namespace quorvex::cli
