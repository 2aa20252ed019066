// quorvex thumbs DIR -o OUTDIR [--width N] [--at SECONDS | --share PERCENT]
#include "Commands.h"
#include "TArgCursor.h"
#include "TCaptureLogger.h"
#include "TLoggerRegistration.h"
#include "TToolArgs.h"

#include "platform/Exception.h"
#include "platform/TAtomicOutputFile.h"
#include "platform/TBitmap.h"
#include "probe/TThumbnailer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quorvex::cli {

namespace {

namespace fs = std::filesystem;

// The parsed command line. folder and output stay empty until given, which parse checks after the
// loop.
struct ThumbsOptions {
    std::string folder;
    std::string output;
    int width = 256;
    TThumbnailPosition position; // 10 % of the duration unless asked otherwise
};

// Also rejects "inf", "nan" and out-of-range texts through errno and isfinite. The message
// truncates the bounds to whole numbers, which matches the whole bounds the callers pass.
double parseNumber(const std::string& name, const std::string& text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(value) || value < low || value > high) {
        throw TUsageError(name + " needs a number from " + std::to_string(static_cast<long long>(low)) +
                          " to " + std::to_string(static_cast<long long>(high)) + ", not '" + text + "'");
    }
    return value;
}

ThumbsOptions parse(const std::vector<std::string>& args) {
    ThumbsOptions options;
    // Options may come in any order. Giving the same one again overwrites it, so whichever of --at
    // and --share comes last sets Kind.
    for (TArgCursor<> cursor(args); cursor.Next();) {
        const std::string& arg = cursor.Current();
        if (arg == "-o") {
            options.output = cursor.Value();
        } else if (arg == "--width") {
            const double width = parseNumber(arg, cursor.Value(), 1, 16384);
            // parseNumber accepts fractions, so "2.5" passes the range test and is rejected here.
            if (width != std::floor(width)) {
                throw TUsageError("--width needs a whole number from 1 to 16384");
            }
            options.width = static_cast<int>(width);
        } else if (arg == "--at") {
            options.position.Kind = TThumbnailPosition::tpTime;
            // Seconds are rounded to microseconds: "1.5" becomes 1500000. Seconds caps at 1e9, so
            // the product, at most 1e15, fits in 64 bits.
            options.position.Time =
                static_cast<std::int64_t>(std::llround(TToolArgs::Seconds(arg, cursor.Value()) * 1e6));
        } else if (arg == "--share") {
            options.position.Kind = TThumbnailPosition::tpShare;
            // A percent is stored as a fraction: "25" becomes 0.25.
            options.position.Share = parseNumber(arg, cursor.Value(), 0, 100) / 100.0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option " + arg);
        } else if (options.folder.empty()) {
            options.folder = arg;
        } else {
            throw TUsageError("more than one DIR given");
        }
    }
    if (options.folder.empty()) {
        throw TUsageError("DIR is missing");
    }
    if (options.output.empty()) {
        throw TUsageError("-o OUTDIR is missing");
    }
    return options;
}

// The regular files of folder (links followed), in name order; hidden files are left out.
std::vector<fs::path> filesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    // The throwing iterator is used on purpose: a failure to list the folder surfaces as
    // fs::filesystem_error, which RunThumbs reports.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links. If it fails, it sets ec and returns false, so an
        // unreadable entry is skipped instead of aborting the listing.
        if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    // Paths compare element by element, so the order is by file name within the one folder.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int RunThumbs(const std::vector<std::string>& args) {
    const ThumbsOptions options = parse(args);
    std::error_code ec;
    // The error_code overloads do not throw. An error reads as "not a folder", and
    // create_directories' own failure is caught by the is_directory test after it.
    if (!fs::is_directory(options.folder, ec)) {
        std::fprintf(stderr, "quorvex thumbs: '%s' is not a folder\n", options.folder.c_str());
        return 1;
    }
    fs::create_directories(options.output, ec);
    if (!fs::is_directory(options.output, ec)) {
        std::fprintf(stderr, "quorvex thumbs: cannot make the folder '%s'\n", options.output.c_str());
        return 1;
    }
    // NAME.bmp beside NAME would be read as an input by the next run, and could be one of this run.
    if (fs::equivalent(options.folder, options.output, ec)) {
        std::fprintf(stderr, "quorvex thumbs: -o must name another folder than DIR\n");
        return 1;
    }
    std::vector<fs::path> files;
    // Listing happens before any thumbnail is taken, so an unlistable folder ends the run with
    // exit 1 and no output.
    try {
        files = filesOf(options.folder);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "quorvex thumbs: cannot list '%s': %s\n", options.folder.c_str(),
                     e.code().message().c_str());
        return 1;
    }

    // FFmpeg's messages about damaged files are kept, not printed: each failure is said once below.
    auto logger = std::make_shared<TCaptureLogger>();
    TThumbnailer thumbnailer;
    TLoggerRegistration registration(logger);
    thumbnailer.SetSize(options.width);
    int failed = 0;
    for (const fs::path& file : files) {
        // The source name is kept whole and ".bmp" is appended: "clip.mp4" becomes
        // "OUTDIR/clip.mp4.bmp".
        const fs::path target = fs::path(options.output) / (file.filename().string() + ".bmp");
        try {
            thumbnailer.Take(file.string(), options.position);
            // If Take or SaveToFile throws, Commit is never reached, so the failed file's result
            // is not committed as its target.
            TAtomicOutputFile out(target.string());
            thumbnailer.Bitmap().SaveToFile(out.Path());
            out.Commit();
            // PictureTime is in microseconds: 2500000 prints as "2.500".
            std::printf("%s %.3f\n", target.string().c_str(),
                        static_cast<double>(thumbnailer.PictureTime()) / 1e6);
        } catch (const Exception& e) {
            std::fprintf(stderr, "quorvex thumbs: no thumbnail of '%s': %s\n", file.string().c_str(),
                         e.what());
            ++failed;
        }
    }
    // One failed file makes the whole run exit 1 even if the others succeeded. An empty folder
    // exits 0.
    return failed == 0 ? 0 : 1;
}

} // namespace quorvex::cli
