// Helpers shared by the test suites: temporary folders, running tools, generated media, ffprobe.
#pragma once

#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

namespace fs = std::filesystem;

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv (no shell) and collects its output and exit code.
CommandResult Run(const std::vector<std::string>& argv);

// Runs the ffmpeg tool with "-v error -y" and the given arguments; fails the test when it fails.
void Ffmpeg(const std::vector<std::string>& args);

// What UndecodableMp4 breaks in a 1 s H.264 + AAC MP4 (160x120, stream 0 video, stream 1 audio).
enum class TUndecodable {
    udUnknownCodec,       // the video sample entry's tag becomes "qvxx", a codec FFmpeg does not know
    udCorruptFirstPacket, // the first 64 bytes of the media data (the first video packet) become 0xff
};

// Writes that file; the container and the audio stay readable. Fails the test when ffmpeg fails.
void UndecodableMp4(const std::string& file, TUndecodable what);

// ffprobe -show_format -show_streams -show_chapters as JSON; null when ffprobe fails.
nlohmann::json Ffprobe(const std::string& file);

// The corpus of real media beside the project, or an empty path when it is absent.
fs::path CorpusDir();

// Folders of the build: the component library's and the programs'.
fs::path BuildLibDir();
fs::path BuildBinDir();

// A local TCP server that accepts connections (the kernel does, from its backlog) and never sends a byte.
// Release() closes it, which ends a read still waiting on it.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return FPort; }
    void Release();

private:
    int FSocket = -1;
    int FPort = 0;
};

} // namespace qvtest
