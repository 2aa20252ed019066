// The component library's start-up for an application: loads the libraries (LoadLibs) and, with
// lrSilent, installs the application's FFmpeg log callback, which formats each message and discards it
// (FFmpeg stays silent); lrComponents keeps the library's own callback, so that components hear FFmpeg's
// messages (a converter's last error line, its OnLog). The destructor releases the libraries (UnloadLibs).
// Construct it before any component and destroy it after the last one. Throws what LoadLibs throws.
#pragma once

namespace quorvex::app {

enum class TLogRouting { lrSilent, lrComponents };

class TLibraryStartup {
public:
    explicit TLibraryStartup(TLogRouting routing = TLogRouting::lrSilent);
    ~TLibraryStartup();
    TLibraryStartup(const TLibraryStartup&) = delete;
    TLibraryStartup& operator=(const TLibraryStartup&) = delete;
};

} // namespace quorvex::app
