/*
 * Stores the constructing thread's id, so the destructor removes that same ThreadMap entry even if
 * it runs on another thread.
 */
#include "TLoggerRegistration.h"

#include "binding/TThreadMap.h"

#include <utility>

namespace quorvex::cli {

TLoggerRegistration::TLoggerRegistration(std::shared_ptr<IAVLogger> logger) : FThreadId(CurrentThreadId()) {
    ThreadMap.Add(FThreadId, std::move(logger));
}

TLoggerRegistration::~TLoggerRegistration() {
    ThreadMap.Remove(FThreadId);
}

} // namespace quorvex::cli
