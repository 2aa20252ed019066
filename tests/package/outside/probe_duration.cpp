// Prints the duration in seconds of the media file named on the command line.
#include "probe/TAVProbe.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: probe_duration FILE\n");
        return 2;
    }
    try {
        quorvex::TAVProbe probe;
        probe.SetFileName(argv[1]);
        probe.SetActive(true);
        std::printf("%.3f\n", probe.Duration());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
