// What a test program may tell the shared entry point (TestMain.cpp).
#pragma once

#include <atomic>

namespace qvtest {

// Set by a test whose process ran code that leaves allocations no suppression can name (for example Qt's X11
// platform, whose system libraries leak blocks that show no frame of their own): the process then skips the
// leak check. Address and undefined-behaviour errors are still caught.
extern std::atomic<bool> SkipLeakCheck;

} // namespace qvtest
