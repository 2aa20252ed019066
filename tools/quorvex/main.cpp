// quorvex: the library's command-line front door.
#include "Commands.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: quorvex probe FILE [--format NAME] [--thumbnail OUT.bmp] [--at SECONDS]\n"
                 "                          [--width W] [--height H] [--key KEY | --key-file PATH]\n"
                 "       quorvex encrypt IN OUT (--key KEY | --key-file PATH)\n"
                 "\n"
                 "  probe   print what FILE (a path or URL) contains as one JSON object and optionally\n"
                 "          write a thumbnail (24-bit BMP) of the video at SECONDS, fitted to W x H;\n"
                 "          with a key, FILE is an encrypted file made by encrypt\n"
                 "  encrypt write the AES-128 encrypted form of IN to OUT (the key: at least 16 bytes,\n"
                 "          the first 16 are used)\n"
                 "\n"
                 "usage: quorvex convert [--profile NAME[:pal|ntsc|film]] [--threads N] IN... -o OUT\n"
                 "                       [--start S] [--duration D] [--vcodec C] [--acodec C] [--size WxH]\n"
                 "                       [--rate R] [--vf F] [--af F]\n"
                 "       quorvex convert --cmd 'COMMAND LINE'\n"
                 "\n"
                 "  convert convert IN to OUT (profiles: vcd, svcd, dvd, dv, dv50, image, x264[:PRESET]);\n"
                 "          Ctrl-C stops cleanly, a second Ctrl-C aborts; exit code 0 only when completed\n"
                 "\n"
                 "usage: quorvex play FILE [--start S] [--seconds N] [--paused] [--seek T]... [--stats]\n"
                 "\n"
                 "  play    play FILE headless (sound through SDL, pictures counted) until its end or for N\n"
                 "          seconds; --seek T seeks to T seconds (repeatable); --stats prints one JSON object\n"
                 "       quorvex play --window FILE [--seconds N] [--yuv] [--size WxH] [--stats]\n"
                 "          play FILE in a window: space pauses, arrows seek, q quits\n"
                 "       quorvex preview FILE [--at S] [--next N] --out IMAGE [--size WxH]\n"
                 "          write the preview picture of FILE at S seconds (N frames further) to IMAGE\n"
                 "\n"
                 "usage: quorvex dvd DISC [--title T [--chapters A-B] [--angle N]\n"
                 "                        (-o OUT [convert options] | --play [play options] | --probe)]\n"
                 "\n"
                 "  dvd     list the titles of DISC (ISO image, disc or VIDEO_TS folder, device) as JSON, or\n"
                 "          convert, play or probe chapters A-B of title T\n");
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
        if (command == "convert") {
            return quorvex::cli::RunConvert(args);
        }
        if (command == "dvd") {
            return quorvex::cli::RunDvd(args);
        }
        if (command == "encrypt") {
            return quorvex::cli::RunEncrypt(args);
        }
        if (command == "play" && std::find(args.begin(), args.end(), "--window") != args.end()) {
            return quorvex::cli::RunPlayWindow(args);
        }
        if (command == "preview") {
            return quorvex::cli::RunPreview(args);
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
