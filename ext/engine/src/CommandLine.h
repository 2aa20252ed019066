// The parsed form of one ffmpeg-style argument vector: input files and output files, each with the
// options that stood before it, plus the options that apply to the whole run.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "FileOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvengine {

struct CommandLine {
    std::vector<std::unique_ptr<FileOptions>> inputs;
    std::vector<std::unique_ptr<FileOptions>> outputs;
    std::vector<std::string> complex_filters; // -filter_complex, -lavfi
    bool no_overwrite = false; // -n
    int filter_threads = 0; // -filter_threads (0 = automatic)
    bool copy_ts = false; // -copyts: input timestamps are kept as they are
    std::string vsync; // -vsync: default frame timing mode of every output
};

// The television norm ("pal", "ntsc" or "film") of the inputs given so far, for a -target without a
// norm prefix. Returns 0 with the norm set, or a negative AVERROR after logging why.
using NormGuess = std::function<int(std::string &norm)>;

// Fills `cl` from argv[1..argc-1] (argv[0] is a program name). Returns 0, or a negative AVERROR after
// logging the reason at error level. `guess_norm` is called at most once per -target without a prefix;
// without it such a target is refused.
int parse_command_line(int argc, char **argv, CommandLine &cl, const NormGuess &guess_norm = {});

} // namespace qvengine

namespace qvengine {

// The last value of `values` whose stream specifier selects st of s (an empty specifier selects every
// stream), or nullptr. An invalid specifier is logged and reported through *err (negative).
const std::string *match_stream_option(const std::vector<SpecValue> &values, AVFormatContext *s, AVStream *st,
                                       int *err);

} // namespace qvengine
