// The windowed subcommands of a build without the Qt layer.
#include "Commands.h"

#include <cstdio>

namespace quorvex::cli {

int RunPlayWindow(const std::vector<std::string>&) {
    std::fprintf(stderr, "quorvex: play --window needs the Qt layer, which this build does not have\n");
    return 1;
}

int RunPreview(const std::vector<std::string>&) {
    std::fprintf(stderr, "quorvex: preview needs the Qt layer, which this build does not have\n");
    return 1;
}

} // namespace quorvex::cli
