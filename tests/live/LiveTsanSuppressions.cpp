// ThreadSanitizer suppressions built into the RTSP tests. GLib, GStreamer (libgst*: the libraries and the
// plugins) and FFmpeg are not built with the sanitizer: their reference counts, slice allocator and
// lock-free hand-offs use atomics that it cannot see, so accesses made inside those libraries are reported
// as races, and GStreamer's pad and element locks, taken in either order on different paths by design, as
// lock-order inversions. A report is suppressed only when a frame of one of these libraries is part of it;
// races entirely within this project's code are still reported.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgst\n"
           "deadlock:libgst\n"
           "deadlock:libglib-2.0.so\n"
           "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libavformat.so\n"
           "race:libavfilter.so\n"
           "race:libswresample.so\n"
           "race:libswscale.so\n"
           "race:libx264.so\n";
}
