// The player's properties as one movie was opened with. OpenMovie copies them while no engine thread runs;
// the engine threads read only this copy, so the application may change the properties at any time and the
// change applies from the next open.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

struct TMovieSettings {
    std::string Movie;
    bool InitPaused = false;
    bool BlockOpen = false;
    std::string InputFormat;                                  // trimmed; empty: guess
    std::string VideoDecoderName;                             // trimmed; empty: the stream's own
    std::vector<std::pair<std::string, std::string>> Options; // name, value
    int ThreadCount = 1;
    bool HardwareAccelerated = false;
    int Timeout = 30;           // seconds a blocking read may make no progress
    std::int64_t StartTime = 0; // µs; the NOPTS value when unset
    std::int64_t EndTime = 0;   // µs; the NOPTS value when unset
    int AudioDevice = -1;
};

} // namespace quorvex
