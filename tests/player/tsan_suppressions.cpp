// ThreadSanitizer suppressions built into the player tests. FFmpeg and SDL are not built with the sanitizer:
// their reference counts and frame-thread hand-offs use atomics that TSan cannot see, so accesses made
// inside those libraries are reported as races. A report is suppressed only when a frame of one of these
// libraries is part of it; races entirely within this project's code are still reported.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libavformat.so\n"
           "race:libavfilter.so\n"
           "race:libswresample.so\n"
           "race:libswscale.so\n"
           "race:libSDL2-2.0.so\n"
           "race:libSDL2_mixer-2.0.so\n";
}
