// quorvex: the library's command-line front door.
#include "Commands.h"

#include "platform/Exception.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: quorvex probe FILE [--format NAME] [--thumbnail OUT.bmp] [--at SECONDS]\n"
                 "                          [--width W] [--height H]\n"
                 "\n"
                 "  probe   print what FILE (a path or URL) contains as one JSON object and optionally\n"
                 "          write a thumbnail (24-bit BMP) of the video at SECONDS, fitted to W x H\n"
                 "usage: quorvex play FILE [--start S] [--seconds N] [--paused] [--seek T]... [--stats]\n"
                 "\n"
                 "  play    play FILE headless (sound through SDL, pictures counted) until its end or for N\n"
                 "          seconds; --seek T seeks to T seconds (repeatable); --stats prints one JSON object\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "probe") {
            return quorvex::cli::RunProbe(args);
        }
        if (command == "play") {
            return quorvex::cli::RunPlay(args);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "quorvex: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return 2;
}
