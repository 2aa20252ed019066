// The component library's start-up for an application: loads the libraries (LoadLibs) and installs the
// application's FFmpeg log callback, which formats each message and discards it (FFmpeg stays silent); the
// destructor releases the libraries (UnloadLibs). Construct it before any component and destroy it after
// the last one. Throws what LoadLibs throws.
#pragma once

namespace quorvex::app {

class TLibraryStartup {
public:
    TLibraryStartup();
    ~TLibraryStartup();
    TLibraryStartup(const TLibraryStartup&) = delete;
    TLibraryStartup& operator=(const TLibraryStartup&) = delete;
};

} // namespace quorvex::app
