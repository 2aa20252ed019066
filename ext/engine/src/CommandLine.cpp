// Argument-vector parsing: the ffmpeg tool's command-line grammar. Options apply to the next input (-i) or
// output (a bare file name); global options apply to the whole run.

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

#include "CommandLine.h"
#include "EngineLog.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace qvengine {

namespace {

// Exact, case-sensitive comparison against each name in turn; an empty list never matches.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

// Options that take no argument.
bool is_flag(std::string_view name)
{
    // A name found here consumes no argument, so the parser tests it before it demands a value.
    // Flags without a branch in parse_command_line are accepted and have no effect.
    return one_of(name, {"y", "n", "an", "vn", "sn", "dn", "hide_banner", "nostdin", "stdin", "nostats", "stats", "re",
                         "benchmark", "xerror", "shortest", "noautorotate", "copyts"});
}

int parse_time(const char *opt, const char *value, int64_t &out)
{
    // The last argument 1 parses a duration rather than a date, in microseconds: "1:02.5" gives
    // 62500000 and "90" gives 90000000.
    const int ret = av_parse_time(&out, value, 1);
    if (ret < 0)
        log_error("Invalid duration for %s: %s\n", opt, value);
    return ret;
}

// -metadata values may carry several "key=value" lines (the converter joins a list with line breaks);
// each non-empty line is one entry.
void add_metadata(FileOptions &f, const std::string &specifier, const std::string &value)
{
    size_t pos = 0;
    // The test uses <= so that a value ending without a line break still yields its last line.
    // "a=1\r\nb=2" gives "a=1", skips the empty piece between \r and \n, then gives "b=2". An
    // empty value adds nothing.
    while (pos <= value.size()) {
        size_t end = value.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = value.size();
        if (end > pos)
            f.metadata.push_back({specifier, value.substr(pos, end - pos)});
        pos = end + 1;
    }
}

// The frame timing modes of -fps_mode and -vsync under their names; "" for an unknown one.
std::string fps_mode_name(const std::string &value)
{
    // Numeric -vsync spellings map to the same canonical names as the words. "drop" has no numeric
    // alias.
    static const std::pair<const char *, const char *> kModes[] = {{"passthrough", "passthrough"},
                                                                   {"0", "passthrough"},
                                                                   {"cfr", "cfr"},
                                                                   {"1", "cfr"},
                                                                   {"vfr", "vfr"},
                                                                   {"2", "vfr"},
                                                                   {"auto", "auto"},
                                                                   {"-1", "auto"},
                                                                   {"drop", "drop"}};
    for (const auto &[spelling, mode] : kModes)
        if (value == spelling)
            return mode;
    log_error("Invalid frame timing mode '%s': use passthrough, cfr, vfr, auto or drop\n", value.c_str());
    return {};
}

int read_text_file(const std::string &path, const char *opt, std::string &text)
{
    // Binary mode keeps the script byte for byte, without any line-ending translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    // Only a failed open or a bad stream is refused. An empty file reads as an empty graph text,
    // and every failure is reported as ENOENT.
    if (!in || in.bad()) {
        log_error("Cannot read the file '%s' given to -%s\n", path.c_str(), opt);
        return AVERROR(ENOENT);
    }
    text = content.str();
    return 0;
}

// Declared ahead because apply_target replays its settings through this function, which itself
// calls apply_target for -target. None of the replayed settings is "target", so the recursion
// stops after one level.
int handle_value_option(CommandLine &cl, FileOptions &f, const std::string &full, const std::string &name,
                        const std::string &specifier, const char *arg, const NormGuess &guess_norm);

// -target [pal-|ntsc-|film-]vcd|svcd|dvd|dv|dv50: the settings of the disc or tape standard, as if they
// had been given at this place of the command line (later options override them).
int apply_target(CommandLine &cl, FileOptions &f, const std::string &value, const NormGuess &guess_norm)
{
    std::string norm, kind = value;
    // rfind(p, 0) == 0 is a starts-with test, and at most one prefix can match. "ntsc-dvd" gives
    // norm "ntsc" and kind "dvd"; "pal-ntsc-dvd" leaves kind "ntsc-dvd", which is refused below.
    for (const char *prefix : {"pal", "ntsc", "film"}) {
        const std::string p = std::string(prefix) + "-";
        if (value.rfind(p, 0) == 0) {
            norm = prefix;
            kind = value.substr(p.size());
        }
    }
    const bool known = kind == "vcd" || kind == "svcd" || kind == "dvd" || kind == "dv" || kind == "dv50";
    if (!known) {
        log_error("Unknown target '%s': use vcd, svcd, dvd, dv or dv50, optionally prefixed with pal-, ntsc- "
                  "or film-\n",
                  value.c_str());
        return AVERROR(EINVAL);
    }
    if (norm.empty()) {
        if (!guess_norm) {
            log_error("Target '%s' needs a norm: prefix it with pal-, ntsc- or film-\n", value.c_str());
            return AVERROR(EINVAL);
        }
        // guess_norm may open the inputs given so far to read their frame rate. A negative result
        // aborts the parse.
        const int ret = guess_norm(norm);
        if (ret < 0)
            return ret;
    }
    // Only "pal" is tested for sizes and GOP length, so film uses the NTSC sizes and a GOP of 18.
    // Only the rate separates film: 24000/1001 against NTSC's 30000/1001.
    const bool pal = norm == "pal";
    const char *rate = pal ? "25" : norm == "ntsc" ? "30000/1001" : "24000/1001";
    // Settings of the file (engine spellings) and encoder or muxer options (passed on by name).
    std::vector<std::pair<std::string, std::string>> settings;
    if (kind == "vcd") {
        settings = {{"c:v", "mpeg1video"},
                    {"c:a", "mp2"},
                    {"f", "vcd"},
                    {"s", pal ? "352x288" : "352x240"},
                    {"r", rate},
                    {"pix_fmt", "yuv420p"},
                    {"g", pal ? "15" : "18"},
                    {"b:v", "1150000"},
                    {"maxrate:v", "1150000"},
                    {"minrate:v", "1150000"},
                    {"bufsize:v", "327680"},
                    {"b:a", "224000"},
                    {"ar", "44100"},
                    {"ac", "2"},
                    {"packetsize", "2324"},
                    {"muxrate", "1411200"},
                    // The system clock of a VCD starts 0.44 s before the first presented picture.
                    {"preload", "440000"}};
    } else if (kind == "svcd") {
        settings = {{"c:v", "mpeg2video"},
                    {"c:a", "mp2"},
                    {"f", "svcd"},
                    {"s", pal ? "480x576" : "480x480"},
                    {"r", rate},
                    {"pix_fmt", "yuv420p"},
                    {"g", pal ? "15" : "18"},
                    {"b:v", "2040000"},
                    {"maxrate:v", "2516000"},
                    {"minrate:v", "0"},
                    {"bufsize:v", "1835008"},
                    {"scan_offset", "1"},
                    {"b:a", "224000"},
                    {"ar", "44100"},
                    {"packetsize", "2324"}};
    } else if (kind == "dvd") {
        settings = {{"c:v", "mpeg2video"},
                    {"c:a", "ac3"},
                    {"f", "dvd"},
                    {"s", pal ? "720x576" : "720x480"},
                    {"r", rate},
                    {"pix_fmt", "yuv420p"},
                    {"g", pal ? "15" : "18"},
                    {"b:v", "6000000"},
                    {"maxrate:v", "9000000"},
                    {"minrate:v", "0"},
                    {"bufsize:v", "1835008"},
                    {"packetsize", "2048"},
                    {"muxrate", "10080000"},
                    {"b:a", "448000"},
                    {"ar", "48000"}};
    } else {
        // No codec is set for dv. The pixel format is yuv422p for dv50, and yuv420p (PAL) or
        // yuv411p (other norms) for plain dv.
        settings = {{"f", "dv"},
                    {"s", pal ? "720x576" : "720x480"},
                    {"pix_fmt", kind == "dv50" ? "yuv422p"
                                : pal          ? "yuv420p"
                                               : "yuv411p"},
                    {"r", rate},
                    {"ar", "48000"},
                    {"ac", "2"}};
    }
    for (const auto &[opt, val] : settings) {
        // "b:v" is split into name "b" and specifier "v", exactly as parse_command_line splits an
        // argument. full keeps "b:v", so options the engine does not know reach set_named_option
        // with their specifier.
        const size_t colon = opt.find(':');
        const std::string n = opt.substr(0, colon);
        const std::string stream = colon == std::string::npos ? std::string() : opt.substr(colon + 1);
        // handle_value_option has already marked the file output-only with "target", so the file
        // cannot be closed as an input afterwards.
        const int ret = handle_value_option(cl, f, opt, n, stream, val.c_str(), guess_norm);
        if (ret < 0)
            return ret;
    }
    return 0;
}

// Options that add one (specifier, value) pair to a list of the file; the v/a/s-prefixed spellings bind the
// specifier of their stream kind.
struct ListOption {
    const char *name;
    // A pointer to member lets one table entry fill the same list in any FileOptions.
    std::vector<SpecValue> FileOptions::*list;
    const char *fixed_specifier; // nullptr: the option's own specifier
};

// Looked up before every other kind of option, so these names never reach set_named_option. "-c:a
// aac" adds {"a","aac"}, while "-vcodec:1 x" adds {"v","x"} because the fixed specifier replaces
// ":1".
constexpr ListOption list_options[] = {
    {"c", &FileOptions::codec_names, nullptr},
    {"codec", &FileOptions::codec_names, nullptr},
    {"vcodec", &FileOptions::codec_names, "v"},
    {"acodec", &FileOptions::codec_names, "a"},
    {"scodec", &FileOptions::codec_names, "s"},
    {"r", &FileOptions::frame_rates, nullptr},
    {"s", &FileOptions::frame_sizes, nullptr},
    {"aspect", &FileOptions::aspect_ratios, nullptr},
    {"pix_fmt", &FileOptions::pix_fmts, nullptr},
    {"ac", &FileOptions::audio_channels, nullptr},
    {"ar", &FileOptions::sample_rates, nullptr},
    {"sample_fmt", &FileOptions::sample_fmts, nullptr},
    {"filter", &FileOptions::filters, nullptr},
    {"vf", &FileOptions::filters, "v"},
    {"af", &FileOptions::filters, "a"},
    {"bsf", &FileOptions::bitstream_filters, nullptr},
    {"vbsf", &FileOptions::bitstream_filters, "v"},
    {"absf", &FileOptions::bitstream_filters, "a"},
    {"frames", &FileOptions::max_frames, nullptr},
    {"vframes", &FileOptions::max_frames, "v"},
    {"aframes", &FileOptions::max_frames, "a"},
};

// Options that take a time (seconds or [-][HH:]MM:SS[.m...]) into a field of the file, in microseconds.
struct TimeOption {
    const char *name;
    int64_t FileOptions::*field;
};

// "-ss 10" stores 10000000 in start_time, and a parse failure is returned as is.
constexpr TimeOption time_options[] = {
    {"ss", &FileOptions::start_time},
    {"t", &FileOptions::recording_time},
    {"to", &FileOptions::stop_time},
    {"itsoffset", &FileOptions::input_ts_offset},
};

// -q / -qscale: a non-negative number.
int set_qscale(FileOptions &f, const std::string &full, const std::string &specifier, const char *arg)
{
    char *end = nullptr;
    // Refuses empty text and trailing characters. !(q >= 0) refuses negative values and NaN as
    // well. The original text is stored, not the parsed double: "-q:v 2.5" adds {"v","2.5"}.
    const double q = std::strtod(arg, &end);
    if (end == arg || *end || !(q >= 0)) {
        log_error("Invalid quality scale for %s: %s\n", full.c_str(), arg);
        return AVERROR(EINVAL);
    }
    f.qscales.push_back({specifier, arg});
    return 0;
}

// -stream_loop: -1 (for ever) or a count.
int set_stream_loop(FileOptions &f, const char *arg)
{
    char *end = nullptr;
    const long n = std::strtol(arg, &end, 10);
    // The INT32_MAX bound matters where long is 64-bit, so the cast below cannot truncate. "-2"
    // and "3x" are refused.
    if (end == arg || *end || n < -1 || n > INT32_MAX) {
        log_error("Invalid loop count for -stream_loop: %s (-1 loops for ever)\n", arg);
        return AVERROR(EINVAL);
    }
    f.stream_loop = static_cast<int>(n);
    return 0;
}

// An option the engine does not handle itself: a codec, format or scaler option, kept by name for the
// stage it belongs to.
int set_named_option(FileOptions &f, const std::string &full, const char *arg)
{
    // The full spelling goes on, so "g" and "g:v" reach opt_default with their specifier. Only a
    // not-found result is reported as unrecognized; any other negative result is a bad value.
    const int ret = opt_default(&f.dicts, nullptr, full.c_str(), arg);
    if (ret == AVERROR_OPTION_NOT_FOUND) {
        log_error("Unrecognized option '%s'.\n", full.c_str());
        return AVERROR_OPTION_NOT_FOUND;
    }
    if (ret < 0) {
        log_error("Error setting option %s to value %s.\n", full.c_str(), arg);
        return ret;
    }
    return 0;
}

int handle_value_option(CommandLine &cl, FileOptions &f, const std::string &full, const std::string &name,
                        const std::string &specifier, const char *arg, const NormGuess &guess_norm)
{
    const std::string value = arg;
    // Only the first output-only and the first input-only option of a file are recorded, so the
    // error names the first one. parse_command_line checks them when -i or a bare word closes the
    // file: "-q 2 -i in.mp4" is refused naming "q".
    if (f.output_only.empty() && one_of(name, {"target", "q", "qscale", "fps_mode"}))
        f.output_only = full;
    if (f.input_only.empty() && one_of(name, {"itsoffset", "stream_loop"}))
        f.input_only = full;
    for (const ListOption &o : list_options) {
        if (name == o.name) {
            (f.*o.list).push_back({o.fixed_specifier ? o.fixed_specifier : specifier, value});
            return 0;
        }
    }
    // Time options return straight away, so their parse error reaches the caller unchanged.
    for (const TimeOption &o : time_options) {
        if (name == o.name)
            return parse_time(full.c_str(), arg, f.*o.field);
    }
    if (name == "f") {
        f.format = value;
    } else if (name == "metadata") {
        add_metadata(f, specifier, value);
    } else if (name == "map") {
        f.stream_maps.push_back(value);
    } else if (name == "autorotate") {
        f.autorotate = std::atoi(arg) != 0;
    } else if (name == "map_metadata") {
        // Only a value starting with "-1" has an effect; any other mapping is accepted and
        // ignored.
        if (value.rfind("-1", 0) == 0)
            f.no_global_metadata = true;
    } else if (name == "map_chapters") {
        if (value.rfind("-1", 0) == 0)
            f.no_chapters = true;
    } else if (name == "filter_complex" || name == "lavfi") {
        // Complex graphs belong to the run, not to the file being collected, so they do not close
        // or mark it.
        cl.complex_filters.push_back(value);
    } else if (name == "filter_complex_script") {
        std::string text;
        // The script is read while parsing, and its whole text becomes one graph, exactly like one
        // -filter_complex value.
        const int ret = read_text_file(value, full.c_str(), text);
        if (ret < 0)
            return ret;
        cl.complex_filters.push_back(text);
    } else if (name == "target") {
        return apply_target(cl, f, value, guess_norm);
    } else if (name == "q" || name == "qscale") {
        return set_qscale(f, full, specifier, arg);
    } else if (name == "fps_mode") {
        const std::string mode = fps_mode_name(value);
        if (mode.empty())
            return AVERROR(EINVAL);
        f.fps_modes.push_back({specifier, mode});
    } else if (name == "vsync") {
        // A later -vsync replaces an earlier one. The value reaches the outputs only at the end of
        // parse_command_line.
        cl.vsync = fps_mode_name(value);
        if (cl.vsync.empty())
            return AVERROR(EINVAL);
    } else if (name == "stream_loop") {
        return set_stream_loop(f, arg);
    } else if (name == "filter_threads" || name == "filter_complex_threads") {
        // atoi gives 0 (automatic) for text that is not a number.
        cl.filter_threads = std::atoi(arg);
    } else if (name == "loglevel" || name == "v") {
        // The log level is process-wide and belongs to the host application; a run does not change it.
    } else {
        return set_named_option(f, full, arg);
    }
    return 0;
}

} // namespace

int parse_command_line(int argc, char **argv, CommandLine &cl, const NormGuess &guess_norm)
{
    // argv[0] is skipped as the program name, so argc must be at least 1.
    if (argc < 1 || !argv) {
        log_error("Empty command line: no program name, no input and no output\n");
        return AVERROR(EINVAL);
    }
    // current collects options until -i or a bare word moves it into inputs or outputs, and a
    // fresh one takes its place. pending_options records options given since the last file.
    auto current = std::make_unique<FileOptions>();
    bool pending_options = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a) {
            log_error("Argument %d of the command line is missing\n", i);
            return AVERROR(EINVAL);
        }
        // "-" alone has a[1] == '\0' and is taken as a file name, not as an option.
        if (a[0] != '-' || a[1] == '\0') {
            // A bare word (or "-", standard output) is an output file name.
            if (!current->input_only.empty()) {
                log_error("Option -%s cannot be applied to output %s: it is an input option\n",
                          current->input_only.c_str(), a);
                return AVERROR(EINVAL);
            }
            current->url = a;
            cl.outputs.push_back(std::move(current));
            current = std::make_unique<FileOptions>();
            pending_options = false;
            continue;
        }
        // "-c:v" gives full "c:v", name "c" and specifier "v". "-map_metadata:s:a" splits only at
        // the first colon, giving specifier "s:a".
        const std::string full = a + 1;
        const size_t colon = full.find(':');
        const std::string name = full.substr(0, colon);
        const std::string specifier = colon == std::string::npos ? std::string() : full.substr(colon + 1);

        if (is_flag(name)) {
            // For -y and -n the later one wins. Per-file flags apply to the next input or output,
            // whichever comes first.
            if (name == "an")
                current->audio_disable = true;
            else if (name == "vn")
                current->video_disable = true;
            else if (name == "sn")
                current->subtitle_disable = true;
            else if (name == "dn")
                current->data_disable = true;
            else if (name == "re")
                current->rate_emulation = true;
            else if (name == "shortest")
                current->shortest = true;
            else if (name == "noautorotate")
                current->autorotate = false;
            else if (name == "n")
                cl.no_overwrite = true;
            else if (name == "y")
                cl.no_overwrite = false;
            else if (name == "copyts")
                cl.copy_ts = true;
            pending_options = true;
            continue;
        }
        // An option that needs a value cannot be the last argument.
        if (i + 1 >= argc || !argv[i + 1]) {
            log_error("Missing argument for option '%s'.\n", full.c_str());
            return AVERROR(EINVAL);
        }
        // The pre-increment consumes the value, so the loop resumes after it.
        const char *arg = argv[++i];
        // -i closes the options collected so far as an input, mirroring the bare-word branch for
        // outputs.
        if (name == "i") {
            if (!current->output_only.empty()) {
                log_error("Option -%s cannot be applied to input %s: it is an output option\n",
                          current->output_only.c_str(), arg);
                return AVERROR(EINVAL);
            }
            current->url = arg;
            cl.inputs.push_back(std::move(current));
            current = std::make_unique<FileOptions>();
            pending_options = false;
            continue;
        }
        const int ret = handle_value_option(cl, *current, full, name, specifier, arg, guess_norm);
        if (ret < 0)
            return ret;
        pending_options = true;
    }
    // Options after the last file stay in current, which is never stored, so they take no effect.
    if (pending_options)
        log_warning("Trailing option(s) found in the command: may be ignored.\n");
    // A complex graph can stand in for input files, for example one built from a source filter.
    if (cl.inputs.empty() && cl.complex_filters.empty()) {
        log_error("No input file given on the command line\n");
        return AVERROR(EINVAL);
    }
    if (cl.outputs.empty()) {
        log_error("At least one output file must be specified\n");
        return AVERROR(EINVAL);
    }
    // The -vsync mode goes in front with an empty specifier, so any -fps_mode of the output, which
    // sits after it, wins the last match in match_stream_option.
    if (!cl.vsync.empty())
        for (auto &o : cl.outputs)
            o->fps_modes.insert(o->fps_modes.begin(), SpecValue{"", cl.vsync});
    return 0;
}

} // namespace qvengine

namespace qvengine {

const std::string *match_stream_option(const std::vector<SpecValue> &values, AVFormatContext *s, AVStream *st, int *err)
{
    const std::string *found = nullptr;
    // Every entry is visited and later matches replace earlier ones, so the last selecting entry
    // wins. For values [{"", "a"}, {"v", "b"}], an audio stream gets "a" and a video stream gets
    // "b". avformat_match_stream_specifier returns >0 for a match, 0 for no match and <0 for an
    // invalid specifier. *err is left untouched unless a specifier is invalid. The pointer points
    // into values and stays valid only while values is unchanged.
    for (const SpecValue &v : values) {
        if (v.specifier.empty()) {
            found = &v.value;
            continue;
        }
        const int m = avformat_match_stream_specifier(s, st, v.specifier.c_str());
        if (m < 0) {
            log_error("Invalid stream specifier: %s.\n", v.specifier.c_str());
            if (err)
                *err = m;
            return nullptr;
        }
        if (m > 0)
            found = &v.value;
    }
    return found;
}

} // namespace qvengine
