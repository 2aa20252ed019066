/*
 * Turns the words after "convert" into converter state. Parse walks them with a TArgCursor and
 * gathers each option into a local. It then checks that there is at least one input and one
 * output. Next it applies the profile that MakeProfile builds, and only after that the explicit
 * options, so those override whatever the profile set. The helpers ParseInt, ParseSize, ParseRate
 * and ParseSeconds check syntax and range and throw TUsageError naming the option. A leading
 * "--cmd LINE" skips all of this and returns LINE.
 */
#include "TConvertArgs.h"
#include "TArgCursor.h"
#include "TToolArgs.h"

#include "convert/TAVConverter.h"
#include "convert/TAVDv50Profile.h"
#include "convert/TAVDvProfile.h"
#include "convert/TAVDvdProfile.h"
#include "convert/TAVImageProfile.h"
#include "convert/TAVSVcdProfile.h"
#include "convert/TAVVcdProfile.h"
#include "convert/TAVX264Profile.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace quorvex::cli {

namespace {

// Base-10 parse. The text must be non-empty and fully used, must not overflow (errno), and must
// lie within low..high; "12abc" stops at 'a' and is rejected. The empty check is needed because
// strtol on "" yields 0 with *end at the terminator and errno unset.
long ParseInt(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < low || value > high) {
        throw TUsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

// Takes "NAME[:VARIANT]" and lower-cases both parts. For example, "DVD:NTSC" gives name "dvd" and
// variant "ntsc", and "dvd:" gives an empty variant.
std::unique_ptr<TAVProfile> MakeProfile(const std::string& profileText) {
    const std::size_t colon = profileText.find(':');
    const std::string name = LowerCase(profileText.substr(0, colon));
    const std::string variant = colon == std::string::npos ? "" : LowerCase(profileText.substr(colon + 1));
    if (name == "x264") {
        auto profile = std::make_unique<TAVX264Profile>(nullptr);
        if (!variant.empty()) {
            // The index i is cast to TPreset, so this relies on PresetNames listing the presets in
            // enum order.
            for (std::size_t i = 0; i < PresetNames.size(); ++i) {
                if (variant == PresetNames[i]) {
                    profile->Setpreset(static_cast<TPreset>(i));
                    return profile;
                }
            }
            throw TUsageError("unknown x264 preset '" + variant + "'");
        }
        return profile;
    }
    if (name == "image") {
        if (!variant.empty()) {
            throw TUsageError("the image profile takes no variant");
        }
        return std::make_unique<TAVImageProfile>(nullptr);
    }
    // Every remaining profile is a target profile, whose variant selects pal, ntsc or film.
    std::unique_ptr<TAVTargetProfile> target;
    if (name == "vcd") {
        target = std::make_unique<TAVVcdProfile>(nullptr);
    } else if (name == "svcd") {
        target = std::make_unique<TAVSVcdProfile>(nullptr);
    } else if (name == "dvd") {
        target = std::make_unique<TAVDvdProfile>(nullptr);
    } else if (name == "dv") {
        target = std::make_unique<TAVDvProfile>(nullptr);
    } else if (name == "dv50") {
        target = std::make_unique<TAVDv50Profile>(nullptr);
    } else {
        throw TUsageError("unknown profile '" + name + "' (vcd, svcd, dvd, dv, dv50, image, x264)");
    }
    // No variant means pal.
    if (variant.empty() || variant == "pal") {
        target->SetTarget(pal);
    } else if (variant == "ntsc") {
        target->SetTarget(ntsc);
    } else if (variant == "film") {
        target->SetTarget(film);
    } else {
        throw TUsageError("unknown target '" + variant + "' (pal, ntsc, film)");
    }
    return target;
}

} // namespace

void TConvertArgs::ParseSize(const std::string& option, const std::string& text, int& width, int& height) {
    // Splits at the first lowercase 'x' only: "640X480" fails, and "640x480x2" leaves "480x2" for
    // the height, which ParseInt rejects.
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        throw TUsageError(option + " needs WIDTHxHEIGHT, not '" + text + "'");
    }
    width = static_cast<int>(ParseInt(option, text.substr(0, x), 1, 16384));
    height = static_cast<int>(ParseInt(option, text.substr(x + 1), 1, 16384));
}

// Example for "29.97": 29.97*1001 = 29999.97, which lies within 1 of 30000, so the result is
// 30000/1001. Integers skip the NTSC test. For "25", the fallback gives 25000/1000, which is
// reduced by tens to 25/1. For "12.5", the NTSC test misses (12512.5 is far from 13000), so the
// fallback gives 12500/1000, reduced to 125/10.
void TConvertArgs::ParseRate(const std::string& option, const std::string& text, int& num, int& den) {
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        num = static_cast<int>(ParseInt(option, text.substr(0, slash), 1, 1000000));
        den = static_cast<int>(ParseInt(option, text.substr(slash + 1), 1, 1000000));
        return;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(value) || value <= 0 || value > 1000) {
        throw TUsageError(option + " needs a frame rate such as 25, 29.97 or 30000/1001, not '" + text + "'");
    }
    const double ntsc = value * 1001.0;
    if (value != std::floor(value) && std::fabs(ntsc - std::round(ntsc / 1000.0) * 1000.0) < 1.0) {
        num = static_cast<int>(std::lround(ntsc));
        den = 1001;
    } else {
        num = static_cast<int>(std::lround(value * 1000.0));
        den = 1000;
        // Divides num and den by ten while num stays a multiple of ten, stopping at den 1.
        while (num % 10 == 0 && den > 1) {
            num /= 10;
            den /= 10;
        }
    }
}

long long TConvertArgs::ParseSeconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(value) || value < 0 || value > 1e9) {
        throw TUsageError(option + " needs a number of seconds, not '" + text + "'");
    }
    // Example: "1.5" becomes 1500000. The 1e9 second cap keeps the product within long long.
    return std::llround(value * 1000000.0);
}

std::string TConvertArgs::Parse(const std::vector<std::string>& args, TAVConverter& converter) {
    // "--cmd" is recognised only as the first word and must be followed by exactly one word;
    // anywhere else it is rejected further down.
    if (!args.empty() && args[0] == "--cmd") {
        if (args.size() != 2) {
            throw TUsageError("--cmd takes one command line and nothing else");
        }
        if (Trim(args[1]).empty()) {
            throw TUsageError("--cmd needs a command line");
        }
        return args[1];
    }
    TAVConvertOptions& O = converter.ConvertOptions();
    std::string profile;
    std::string vcodec;
    std::string acodec;
    bool sizeGiven = false;
    int width = 0;
    int height = 0;
    bool rateGiven = false;
    int num = 0;
    int den = 0;
    long long start = 0;
    long long duration = 0;
    int threads = 0;
    std::string vf;
    std::string af;
    std::vector<std::pair<std::string, std::string>> decoderOptions;
    // The cursor's default error type is TUsageError, so an option without a value throws "OPTION
    // needs a value".
    for (TArgCursor cursor(args); cursor.Next();) {
        const std::string& arg = cursor.Current();
        if (arg == "-o") {
            converter.OutputFiles().Add(cursor.Value());
        } else if (arg == "--profile") {
            profile = cursor.Value();
        } else if (arg == "--threads") {
            threads = static_cast<int>(ParseInt(arg, cursor.Value(), 1, 64));
        } else if (arg == "--start") {
            start = ParseSeconds(arg, cursor.Value());
        } else if (arg == "--duration") {
            duration = ParseSeconds(arg, cursor.Value());
            // A duration of 0 is rejected because 0 is the value passed to SetRecordingTime when
            // --duration is absent, meaning no limit. The upper bound is MaxRecordingTime, in
            // microseconds like duration.
            if (duration == 0 || duration > TAVConvertOptions::MaxRecordingTime) {
                throw TUsageError("--duration must be above 0 and at most 214.748364 seconds");
            }
        } else if (arg == "--vcodec") {
            vcodec = cursor.Value();
        } else if (arg == "--acodec") {
            acodec = cursor.Value();
        } else if (arg == "--size") {
            ParseSize(arg, cursor.Value(), width, height);
            sizeGiven = true;
        } else if (arg == "--rate") {
            ParseRate(arg, cursor.Value(), num, den);
            rateGiven = true;
        } else if (arg == "--vf") {
            vf = cursor.Value();
        } else if (arg == "--af") {
            af = cursor.Value();
        } else if (arg == "--decoder-option") {
            // Handed to the decoders of every input (and to a copied stream's header where one takes it),
            // unquoted: a value may hold no blanks or quotes.
            const std::string& option = cursor.Value();
            auto [name, value] = TToolArgs::NameValue(arg, option);
            const bool plainValue =
                !value.empty() && std::none_of(value.begin(), value.end(), [](unsigned char c) {
                    return std::isspace(c) || c == '"' || c == '\'' || c == '\\';
                });
            if (!plainValue) {
                throw TUsageError(arg + " needs a value without blanks or quotes, not '" + option + "'");
            }
            decoderOptions.emplace_back(std::move(name), std::move(value));
        } else if (arg == "--cmd") {
            throw TUsageError("--cmd cannot be combined with other arguments");
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option " + arg);
        } else {
            converter.InputFiles().Add(arg);
        }
    }
    if (converter.InputFiles().Count() == 0) {
        throw TUsageError("no input file given");
    }
    if (converter.OutputFiles().Count() == 0) {
        throw TUsageError("no output file given (-o OUT)");
    }
    // The profile is applied only after both file lists are known to be non-empty, and before any
    // explicit option.
    if (!profile.empty()) {
        MakeProfile(profile)->ApplyProfile(converter);
    }
    // Always set, so a duration or start time left by the profile is replaced by 0 when the option
    // is absent.
    O.SetRecordingTime(duration);
    O.SetStartTime(start);
    O.SetExactTimes(true); // --start 1.5 / --duration 0.5 mean exactly that
    if (threads) {
        O.SetThreadCount(threads);
    }
    if (!vcodec.empty()) {
        // "copy" turns on stream copy and clears the codec name rather than naming a codec "copy".
        if (vcodec == "copy") {
            O.VideoOptions().SetVideoStreamCopy(true);
            O.VideoOptions().SetVideoCodecName("");
        } else {
            O.VideoOptions().SetVideoCodecName(vcodec);
        }
    }
    if (!acodec.empty()) {
        if (acodec == "copy") {
            O.AudioOptions().SetAudioStreamCopy(true);
            O.AudioOptions().SetAudioCodecName("");
        } else {
            O.AudioOptions().SetAudioCodecName(acodec);
        }
    }
    if (sizeGiven) {
        O.VideoOptions().SetFrameWidth(width);
        O.VideoOptions().SetFrameHeight(height);
    }
    if (rateGiven) {
        O.VideoOptions().SetFrameRate(TRational(num, den));
    }
    if (!vf.empty()) {
        O.FilterOptions().SetVideoFilters(vf);
    }
    if (!af.empty()) {
        O.FilterOptions().SetAudioFilters(af);
    }
    for (const auto& [name, value] : decoderOptions) {
        O.SetInputOption(name, value);
    }
    // An empty result tells the caller that the options were applied, as opposed to a --cmd line
    // being returned.
    return {};
}

} // namespace quorvex::cli
