// A logger registered for the calling thread for the lifetime of the object.
#pragma once

#include "binding/IAVLogger.h"

#include <cstdint>
#include <memory>

namespace quorvex::cli {

// Adds the logger to the thread map under the calling thread's id and removes it again when destroyed,
// however the scope ends. One registration per thread at a time: a second one throws Exception
// "Duplicates not allowed".
class TLoggerRegistration {
public:
    explicit TLoggerRegistration(std::shared_ptr<IAVLogger> logger);
    ~TLoggerRegistration();
    TLoggerRegistration(const TLoggerRegistration&) = delete;
    TLoggerRegistration& operator=(const TLoggerRegistration&) = delete;

private:
    std::uint32_t FThreadId;
};

} // namespace quorvex::cli
