// LeakSanitizer settings built into the Qt layer's tests. Qt's X11 platform talks to the session bus through
// libdbus, which keeps process-lifetime allocations that are never released; a report is suppressed only
// when a frame of that library is part of it. Leaks in this project's code are still reported.
#include "QtTestSupport.h"

namespace qttest {
bool SystemLeaksUnattributable = false;
}

extern "C" const char* __lsan_default_suppressions();
extern "C" int __lsan_is_turned_off();

// FFmpeg's CD input leaks libcdio's message buffer when a file is not a disc image (the player's tests
// probe such a file on purpose).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libcdio_cdda.so\n"; }

// A process that ran Qt's X11 platform also leaks 112 bytes from a system library that is unloaded before
// the leak check, so the report cannot name (or suppress) it. Such a process skips the leak check (address
// errors are still caught); the offscreen tests, which keep it, run the same view code except the native
// window branch of TSDLPanel.
extern "C" int __lsan_is_turned_off() { return qttest::SystemLeaksUnattributable ? 1 : 0; }
