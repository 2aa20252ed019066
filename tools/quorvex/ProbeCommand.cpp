// quorvex probe FILE [--format NAME] [--thumbnail OUT.bmp] [--at SECONDS] [--width W] [--height H]
//                    [--key KEY | --key-file PATH]
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TCaptureLogger.h"
#include "TJsonWriter.h"
#include "TLoggerRegistration.h"
#include "TToolArgs.h"

#include "binding/EntryPoints.h"
#include "probe/TAVProbe.h"
#include "io/StreamProtocol.h"
#include "io/TAVAESStream.h"
#include "platform/Exception.h"
#include "platform/TAtomicOutputFile.h"
#include "platform/TBitmap.h"
#include "platform/TLocalFiles.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvex::cli {

namespace {

struct ProbeOptions {
    std::string file;
    std::string format;
    std::string thumbnail;
    std::optional<double> at;
    int width = 0;
    int height = 0;
    std::optional<std::string> key; // FILE is encrypted with this key
};

using UsageError = TUsageError;

// Rejects empty text, trailing characters (for "12px" strtol stops at 'p', so *end is set),
// out-of-range values flagged through errno, negatives and anything above 16384: "640" gives 640,
// "-1" and "20000" throw. errno is cleared first so an earlier failure elsewhere cannot be
// mistaken for one here.
int parseSize(const std::string& name, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < 0 || value > 16384) {
        throw UsageError(name + " needs a whole number from 0 to 16384, not '" + text + "'");
    }
    return static_cast<int>(value);
}

// Options are read left to right and a repeated option overwrites the earlier value; --key and
// --key-file both fill the same field, so the last of them wins. Any problem leaves as a
// UsageError, which RunProbe turns into exit code 2.
ProbeOptions parse(const std::vector<std::string>& args) {
    ProbeOptions options;
    for (TArgCursor<UsageError> cursor(args); cursor.Next();) {
        const std::string& arg = cursor.Current();
        if (arg == "--format") {
            options.format = cursor.Value();
        } else if (arg == "--thumbnail") {
            options.thumbnail = cursor.Value();
        } else if (arg == "--at") {
            options.at = TToolArgs::Seconds(arg, cursor.Value());
        } else if (arg == "--key") {
            options.key = cursor.Value();
        } else if (arg == "--key-file") {
            const std::string& path = cursor.Value();
            try {
                // A key file that cannot be read raises std::runtime_error; it is rethrown as a
                // UsageError so it is reported like a bad argument instead of escaping RunProbe.
                options.key = ReadKeyFile(path);
            } catch (const std::runtime_error& e) {
                throw UsageError(e.what());
            }
        } else if (arg == "--width") {
            options.width = parseSize(arg, cursor.Value());
        } else if (arg == "--height") {
            options.height = parseSize(arg, cursor.Value());
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw UsageError("unknown option " + arg);
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            throw UsageError("more than one FILE given");
        }
    }
    if (options.file.empty()) {
        throw UsageError("FILE is missing");
    }
    return options;
}

const char* kindOf(AVMediaType type) {
    // av_get_media_type_string gives null for a type it has no name for, so the fallback keeps a
    // null pointer out of the JSON writer.
    const char* name = av_get_media_type_string(type);
    return name ? name : "unknown";
}

// A codec tag as ffprobe spells it: letters, digits and " .-_" as they are, other bytes as "[N]".
std::string tagText(std::uint32_t tag) {
    std::string text;
    // The tag is shifted right by 8 each round, so the lowest byte is printed first; a zero tag
    // gives "[0][0][0][0]". The cast to unsigned char keeps isalnum defined for bytes above 127.
    for (int i = 0; i < 4; ++i, tag >>= 8) {
        const auto c = static_cast<unsigned char>(tag & 0xff);
        if (std::isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_') {
            text += static_cast<char>(c);
        } else {
            text += "[" + std::to_string(c) + "]";
        }
    }
    return text;
}

// The codec's name, "unknown" (ffprobe's word) for a codec FFmpeg does not know.
const char* codecName(const AVCodecParameters* par) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    return descriptor ? descriptor->name : "unknown";
}

// Writes one object per stream in container order, or an empty array when ctx is null. Every entry
// has Index, Kind, CodecName and CodecTag; only video adds size and frame rate, only audio adds
// sample rate and channels, and Language appears only when the stream's metadata has that entry.
void writeStreams(TJsonWriter& json, AVFormatContext* ctx) {
    json.Key("Streams");
    json.BeginArray();
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
        const AVStream* stream = ctx->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        json.BeginObject();
        json.Key("Index");
        json.Number(static_cast<std::int64_t>(stream->index));
        json.Key("Kind");
        json.String(kindOf(par->codec_type));
        json.Key("CodecName");
        json.String(codecName(par));
        json.Key("CodecTag");
        json.String(tagText(par->codec_tag));
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            json.Key("Width");
            json.Number(static_cast<std::int64_t>(par->width));
            json.Key("Height");
            json.Number(static_cast<std::int64_t>(par->height));
            json.Key("FrameRate");
            // A zero denominator marks an unknown average rate; 0.0 is written so that av_q2d
            // never divides by zero.
            json.Number(stream->avg_frame_rate.den ? av_q2d(stream->avg_frame_rate) : 0.0);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            json.Key("SampleRate");
            json.Number(static_cast<std::int64_t>(par->sample_rate));
            json.Key("Channels");
            json.Number(static_cast<std::int64_t>(par->ch_layout.nb_channels));
        }
        if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0)) {
            json.Key("Language");
            json.String(language->value);
        }
        json.EndObject();
    }
    json.EndArray();
}

// Builds one JSON object with the probe's summary in a fixed key order, then a Chapters array by
// index and the raw per-stream list from the probe's format context. The small lambdas just pair
// each Key with its typed value so every field takes one line.
std::string describe(const TAVProbe& probe, const std::string& fileName) {
    TJsonWriter json;
    json.BeginObject();
    auto str = [&](const char* key, const std::string& value) {
        json.Key(key);
        json.String(value);
    };
    auto num = [&](const char* key, std::int64_t value) {
        json.Key(key);
        json.Number(value);
    };
    auto real = [&](const char* key, double value) {
        json.Key(key);
        json.Number(value);
    };
    auto flag = [&](const char* key, bool value) {
        json.Key(key);
        json.Bool(value);
    };
    str("FileName", fileName);
    str("Format", probe.Format());
    real("Duration", probe.Duration());
    num("StartTime", probe.StartTime());
    num("EndTime", probe.EndTime());
    num("StreamCount", probe.StreamCount());
    flag("HasVideo", probe.HasVideo());
    num("VideoStreamIndex", probe.VideoStreamIndex());
    str("VideoEncoderName", probe.VideoEncoderName());
    num("VideoWidth", probe.VideoWidth());
    num("VideoHeight", probe.VideoHeight());
    real("VideoFrameRate", probe.VideoFrameRate());
    num("VideoBitrate", probe.VideoBitrate());
    real("Rotation", probe.Rotation());
    flag("HasAudio", probe.HasAudio());
    str("AudioEncoderName", probe.AudioEncoderName());
    num("SampleRate", probe.SampleRate());
    num("Channels", probe.Channels());
    num("BytePerSample", probe.BytePerSample());
    num("AudioBitrate", probe.AudioBitrate());
    json.Key("Chapters");
    json.BeginArray();
    for (int i = 0; i < probe.ChapterCount(); ++i) {
        json.BeginObject();
        num("Start", probe.GetChapterStart(i));
        num("End", probe.GetChapterEnd(i));
        str("Title", probe.GetChapterTitle(i));
        json.EndObject();
    }
    json.EndArray();
    writeStreams(json, probe.Handle());
    json.EndObject();
    return json.Text();
}

// Why a file could not be opened, in a few words.
std::string openFailure(const std::string& file, const TCaptureLogger& logger) {
    // The error_code overloads keep the filesystem calls from throwing; exists also answers false
    // when it fails, which is then reported as "No such file". Names with a scheme or a
    // stream:/buffer: prefix skip the local checks and go straight to the last error the capturing
    // logger saw.
    std::error_code ec;
    bool hasScheme = file.find("://") != std::string::npos || file.rfind("stream:", 0) == 0 ||
                     file.rfind("buffer:", 0) == 0;
    if (!hasScheme) {
        if (!std::filesystem::exists(file, ec)) {
            return std::strerror(ENOENT);
        }
        if (std::filesystem::is_directory(file, ec)) {
            return std::strerror(EISDIR);
        }
    }
    std::string logged = logger.LastError();
    return logged.empty() ? "not a media file this build can read" : logged;
}

// Decodes the thumbnail's picture: the first one, then the one at --at. Empty when that worked (or there is
// no video stream); otherwise what went wrong, naming the video stream.
std::string thumbnailFailure(TAVProbe& probe, const ProbeOptions& options) {
    // No video stream is not an error here; the caller then refuses the thumbnail with its own
    // message.
    if (!probe.HasVideo()) {
        return {};
    }
    // VideoStreamIndex is only used as an index once HasVideo has said there is a video stream.
    const AVCodecParameters* par = probe.Handle()->streams[probe.VideoStreamIndex()]->codecpar;
    const std::string name =
        "video stream " + std::to_string(probe.VideoStreamIndex()) + " (" +
        (par->codec_id == AV_CODEC_ID_NONE ? "unknown codec, tag " + tagText(par->codec_tag)
                                           : std::string(codecName(par))) +
        ")";
    // A decoder that could not be set up is reported before any decoding is tried.
    if (!probe.VideoDecoderError().empty()) {
        return name + " cannot be decoded: " + probe.VideoDecoderError();
    }
    try {
        // The first picture is decoded before any seek, then --at is turned into microseconds:
        // --at 1.5 becomes 1500000, rounded to the nearest whole number.
        probe.NextFrame();
        if (options.at) {
            probe.SetTimeStamp(static_cast<std::int64_t>(std::llround(*options.at * 1000000.0)));
        }
    } catch (const Exception& e) {
        return "a picture of " + name + " could not be decoded: " + e.Message();
    }
    return {};
}

} // namespace

// Runs in a fixed order: parse (exit 2), check the thumbnail target, register the logger, validate
// --format (exit 2), open the input, print the description, then write the thumbnail. Every other
// failure exits 1. Because the JSON is printed before the thumbnail work, a failed thumbnail still
// leaves the description on stdout.
int RunProbe(const std::vector<std::string>& args, const TInputAlias& alias) {
    ProbeOptions options;
    try {
        options = parse(args);
    } catch (const UsageError& e) {
        PrintUsageError("probe", e.what());
        return 2;
    }

    if (!options.thumbnail.empty()) {
        // Checked before anything is read or written: the thumbnail must not take the place of the input
        // (by any spelling or link), nor of a write-protected file.
        TLocalFiles inputs;
        inputs.AddUrl(options.file);
        if (const std::string refusal = inputs.Refusal(options.thumbnail); !refusal.empty()) {
            std::fprintf(stderr, "quorvex probe: --thumbnail %s\n", refusal.c_str());
            return 1;
        }
        try {
            TAtomicOutputFile::CheckReplaceable(options.thumbnail);
        } catch (const Exception& e) {
            std::fprintf(stderr, "quorvex probe: --thumbnail: %s\n", e.what());
            return 1;
        }
    }

    // What the output calls the input: its alias, if it has one.
    const std::string shown = alias.Apply(options.file);
    // The logger collects library messages while the registration is alive; openFailure reads its
    // last error to explain a failed open.
    auto logger = std::make_shared<TCaptureLogger>();
    // Declared before probe, so C++ destroys it after the probe that still holds its stream: URL.
    std::unique_ptr<TAVAESStream> decrypted; // outlives the probe that reads it
    TAVProbe probe;
    TLoggerRegistration registration(logger);
    // Checked here, with the libraries the probe has loaded, so a misspelt name is an argument error.
    if (!options.format.empty() && !av_find_input_format(options.format.c_str())) {
        std::fprintf(stderr, "quorvex probe: unknown input format '%s'\n", options.format.c_str());
        return 2;
    }
    // An encrypted file is read through a decrypting stream named by a stream: URL with the file's
    // extension, so format guessing sees what it sees for the plain file.
    if (options.key) {
        try {
            decrypted = std::make_unique<TAVAESStream>(options.file, fmOpenRead, *options.key);
        } catch (const Exception& e) {
            std::fprintf(stderr, "quorvex probe: cannot open '%s': %s\n", shown.c_str(),
                         alias.Apply(e.what()).c_str());
            return 1;
        }
        // The extension keeps its dot ("movie.mp4" gives ".mp4") and is empty for a name without
        // one.
        std::string extension = std::filesystem::path(options.file).extension().string();
        probe.SetFileName(StreamUrl(*decrypted, extension));
    } else {
        probe.SetFileName(options.file);
    }
    probe.SetInputFormat(options.format);
    probe.SetThumbnailWidth(options.width);
    probe.SetThumbnailHeight(options.height);
    // The description never depends on decoding: a picture is decoded only for a thumbnail.
    probe.SetOpening(TProbeOpening::poDescribeOnly);
    // Opening does not throw on failure; success is read back from Active().
    probe.SetActive(true);
    if (!probe.Active()) {
        std::fprintf(stderr, "quorvex probe: cannot open '%s': %s\n", shown.c_str(),
                     alias.Apply(openFailure(options.file, *logger)).c_str());
        return 1;
    }
    std::printf("%s\n", describe(probe, shown).c_str());

    if (!options.thumbnail.empty()) {
        if (const std::string failure = thumbnailFailure(probe, options); !failure.empty()) {
            std::fprintf(stderr, "quorvex probe: no thumbnail of '%s': %s\n", shown.c_str(),
                         alias.Apply(failure).c_str());
            return 1;
        }
        // Even a successful decode can leave the bitmap empty, so that case gets its own message
        // instead of an empty file.
        if (!probe.HasVideo() || probe.Bitmap().Empty()) {
            std::fprintf(stderr, "quorvex probe: '%s' has no video picture to write as a thumbnail\n",
                         shown.c_str());
            return 1;
        }
        // Written beside the target and moved over it when complete: a failed write keeps what was there.
        try {
            // Commit runs only after SaveToFile returns; an exception jumps past it to the
            // handler, so the target is never replaced by a partial picture.
            TAtomicOutputFile out(options.thumbnail);
            probe.Bitmap().SaveToFile(out.Path());
            out.Commit();
        } catch (const Exception& e) {
            std::fprintf(stderr, "quorvex probe: cannot write the thumbnail '%s': %s\n",
                         options.thumbnail.c_str(), e.what());
            return 1;
        }
    }
    return 0;
}

} // namespace quorvex::cli
