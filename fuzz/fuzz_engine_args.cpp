// The engine's ffmpeg-style command line: option names, stream specifiers, times, sizes, rates, maps and
// filter texts from applications and users. Only parsed: nothing is opened or written.
#include "FuzzSupport.h"

#include "CommandLine.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    std::vector<std::string> args = qvfuzz::words(data, size);
    args.insert(args.begin(), "engine");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    qvengine::CommandLine cl;
    (void)qvengine::parse_command_line(static_cast<int>(args.size()), argv.data(), cl, [](std::string& norm) {
        norm = "pal";
        return 0;
    });
    return 0;
}
