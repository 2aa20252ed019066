// A logger that keeps the last error-level message, for one-line error reports.
#pragma once

#include "binding/IAVLogger.h"

#include <mutex>
#include <string>

namespace quorvex::cli {

class TCaptureLogger : public IAVLogger {
public:
    void DoLog(int level, const std::string& text) override;
    int GetLogLevel() override;
    std::string LastError() const;

private:
    mutable std::mutex FLock; // guards FLastError; DoLog runs on any thread
    std::string FLastError;
};

} // namespace quorvex::cli
