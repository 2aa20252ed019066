// LeakSanitizer settings built into the Qt layer's tests. Qt's X11 platform talks to the session bus through
// libdbus, which keeps process-lifetime allocations that are never released; a report is suppressed only
// when a frame of that library is part of it. Leaks in this project's code are still reported. A process that
// ran Qt's X11 platform also leaks a block from a system library whose report names no frame at all: such a
// test sets qvtest::SkipLeakCheck.
extern "C" const char* __lsan_default_suppressions();

// FFmpeg's CD input leaks libcdio's message buffer when a file is not a disc image (the player's tests
// probe such a file on purpose).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libcdio_cdda.so\n"; }
