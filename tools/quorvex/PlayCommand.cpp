// quorvex play: plays a file headless (sound through SDL, pictures counted) and optionally reports
// presentation statistics as one JSON object.
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TJsonWriter.h"
#include "TStopSignals.h"
#include "TToolArgs.h"

#include "binding/EntryPoints.h"
#include "player/TAVPlayer.h"
#include "probe/TAVProbe.h"
#include "platform/Exception.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace quorvex::cli {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

double parseSeconds(const std::string& option, const std::string& text) {
    return TToolArgs::Seconds(option, text);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

int parseIndex(const std::string& option, const std::string& text) {
    return static_cast<int>(TToolArgs::Whole(option, text, -1, 100000));
}

struct TScriptedSwitch {
    double at;
    int index;
};

TScriptedSwitch parseSwitch(const std::string& option, const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        throw TUsageError(option + " needs SECONDS:STREAM, not '" + text + "'");
    }
    return TScriptedSwitch{parseSeconds(option, text.substr(0, colon)),
                           parseIndex(option, text.substr(colon + 1))};
}

void writeStreamList(TJsonWriter& json, const char* key, const TAVStreamPropList& list) {
    json.Key(key);
    json.BeginArray();
    for (const auto& props : list) {
        json.BeginObject();
        json.Key("CodecName");
        json.String(props->CodecName());
        json.Key("Metas");
        json.BeginArray();
        for (int i = 0; i < props->Metas().Count(); ++i) {
            json.String(props->Metas()[i]);
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

// What was seen during a play, for --stats.
struct TPlayRecord {
    int presented = 0;
    bool finished = false;
    int dropped = 0;
    double firstPictureMs = -1;
    std::vector<double> offsetsMs;
    // The same from one second after the first picture on: what remains once start-up has settled.
    std::vector<double> steadyOffsetsMs;
    int droppedAtOneSecond = -1;
    std::vector<double> seekMs;
    std::vector<double> seekLanded;
};

void writeStats(TJsonWriter& json, const TPlayRecord& rec) {
    json.Key("PicturesPresented");
    json.Number(static_cast<std::int64_t>(rec.presented));
    json.Key("PicturesDropped");
    json.Number(static_cast<std::int64_t>(rec.dropped));
    json.Key("AVOffsetP50Ms");
    json.Number(percentile(rec.offsetsMs, 0.5));
    json.Key("AVOffsetP95Ms");
    json.Number(percentile(rec.offsetsMs, 0.95));
    json.Key("AVOffsetMaxMs");
    json.Number(rec.offsetsMs.empty() ? NAN : *std::max_element(rec.offsetsMs.begin(), rec.offsetsMs.end()));
    json.Key("FirstPictureMs");
    json.Number(rec.firstPictureMs >= 0 ? rec.firstPictureMs : NAN);
    json.Key("SeekMs");
    json.BeginArray();
    for (double ms : rec.seekMs) {
        json.Number(ms);
    }
    json.EndArray();
    json.Key("SeekLanded");
    json.BeginArray();
    for (double pts : rec.seekLanded) {
        json.Number(pts);
    }
    json.EndArray();
    json.Key("PlaybackFinished");
    json.Bool(rec.finished);
    json.Key("PicturesDroppedAfterFirstSecond");
    json.Number(
        static_cast<std::int64_t>(rec.droppedAtOneSecond < 0 ? 0 : rec.dropped - rec.droppedAtOneSecond));
    json.Key("AVOffsetSteadyP50Ms");
    json.Number(percentile(rec.steadyOffsetsMs, 0.5));
    json.Key("AVOffsetSteadyP95Ms");
    json.Number(percentile(rec.steadyOffsetsMs, 0.95));
    json.Key("AVOffsetSteadyMaxMs");
    json.Number(rec.steadyOffsetsMs.empty()
                    ? NAN
                    : *std::max_element(rec.steadyOffsetsMs.begin(), rec.steadyOffsetsMs.end()));
}

// The streams, programs, metadata and subtitles of the open movie.
void writeStreamReport(TJsonWriter& json, TAVPlayer& player) {
    writeStreamList(json, "VideoStreams", player.VideoStreamProperties());
    writeStreamList(json, "AudioStreams", player.AudioStreamProperties());
    writeStreamList(json, "SubtitleStreams", player.SubtitleStreamProperties());
    json.Key("VideoStreamIndex");
    json.Number(static_cast<std::int64_t>(player.VideoStreamIndex()));
    json.Key("AudioStreamIndex");
    json.Number(static_cast<std::int64_t>(player.AudioStreamIndex()));
    json.Key("SubtitleStreamIndex");
    json.Number(static_cast<std::int64_t>(player.SubtitleStreamIndex()));
    json.Key("Programs");
    json.BeginArray();
    for (int i = 0; i < player.ProgramCount(); ++i) {
        json.String(player.ProgramName(i));
    }
    json.EndArray();
    json.Key("Metadatas");
    json.BeginArray();
    const TStringList metadatas = player.Metadatas();
    for (int i = 0; i < metadatas.Count(); ++i) {
        json.String(metadatas[i]);
    }
    json.EndArray();
    json.Key("SubtitlesShown");
    json.Number(static_cast<std::int64_t>(player.SubtitlesShown()));
}

// The player's words for "no stream of the input could be set up for playing", before any reason.
constexpr std::string_view kNoPlayableStream = "Could not open codecs";

// One main stream of a file none of whose streams could be played, described from its parameters:
// "its sound (audio stream 0: pcm_s16le, 8 Hz, 1 channel) could not be set up for playing", or "... cannot be
// decoded: WHY" when no decoder reads it.
std::string unplayableStream(const TAVProbe& probe, AVMediaType kind) {
    const bool video = kind == AVMEDIA_TYPE_VIDEO;
    const int index = video ? probe.VideoStreamIndex() : probe.AudioStreamIndex();
    const std::string& decoderError = video ? probe.VideoDecoderError() : probe.AudioDecoderError();
    std::string text =
        std::string(video ? "its pictures (video" : "its sound (audio") + " stream " + std::to_string(index);
    if (!decoderError.empty()) {
        return text + ") cannot be decoded: " + decoderError;
    }
    if (video) {
        text += ": " + probe.VideoEncoderName() + ", " + std::to_string(probe.VideoWidth()) + "x" +
                std::to_string(probe.VideoHeight());
    } else {
        text += ": " + probe.AudioEncoderName() + ", " + std::to_string(probe.SampleRate()) + " Hz, " +
                std::to_string(probe.Channels()) + (probe.Channels() == 1 ? " channel" : " channels");
    }
    return text + ") could not be set up for playing";
}

// What is wrong with a local file when the player could set up none of its streams, naming the streams; empty
// for an input that is no regular file (a pipe, a URL: read once only) or cannot be described.
std::string unplayableFile(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return {};
    }
    try {
        TAVProbe probe;
        probe.SetOpening(TProbeOpening::poDescribeOnly);
        probe.SetFileName(file);
        probe.SetActive(true);
        if (!probe.Active()) {
            return {};
        }
        if (!probe.HasVideo() && !probe.HasAudio()) {
            return "it has no sound or pictures to play";
        }
        std::string text;
        if (probe.HasVideo()) {
            text = unplayableStream(probe, AVMEDIA_TYPE_VIDEO);
        }
        if (probe.HasAudio()) {
            text += (text.empty() ? "" : "; ") + unplayableStream(probe, AVMEDIA_TYPE_AUDIO);
        }
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

// What the command line asks of one play.
struct TPlayOptions {
    std::string file;
    double start = -1;
    double seconds = -1;
    bool paused = false;
    bool stats = false;
    double rate = 1.0;
    bool exact = false;
    std::vector<double> seeks;
    int audioStream = -2;
    int subtitleStream = -2;
    int program = -2;
    std::vector<TScriptedSwitch> audioSwitches;
    std::vector<std::string> decoderOptions; // NAME=VALUE, handed to the decoders that know NAME
};

// The options; a bad command line throws TUsageError.
TPlayOptions parsePlayOptions(const std::vector<std::string>& args) {
    TPlayOptions o;
    for (TArgCursor cursor(args); cursor.Next();) {
        const std::string& a = cursor.Current();
        if (a == "--start") {
            o.start = parseSeconds(a, cursor.Value());
        } else if (a == "--seconds") {
            o.seconds = parseSeconds(a, cursor.Value());
        } else if (a == "--paused") {
            o.paused = true;
        } else if (a == "--exact") {
            o.exact = true;
        } else if (a == "--rate") {
            o.rate =
                TToolArgs::Decimal(a, cursor.Value(), TAVPlayer::MinPlaybackRate, TAVPlayer::MaxPlaybackRate);
        } else if (a == "--seek") {
            o.seeks.push_back(parseSeconds(a, cursor.Value()));
        } else if (a == "--audio-stream") {
            o.audioStream = parseIndex(a, cursor.Value());
        } else if (a == "--subtitle-stream") {
            o.subtitleStream = parseIndex(a, cursor.Value());
        } else if (a == "--program") {
            o.program = parseIndex(a, cursor.Value());
        } else if (a == "--switch-audio-at") {
            o.audioSwitches.push_back(parseSwitch(a, cursor.Value()));
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--decoder-option") {
            const auto [name, value] = TToolArgs::NameValue(a, cursor.Value());
            o.decoderOptions.push_back(name + "=" + value);
        } else if (!a.empty() && a[0] == '-') {
            throw TUsageError("unknown option " + a);
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            throw TUsageError("more than one FILE given");
        }
    }
    if (o.file.empty()) {
        throw TUsageError("FILE is missing");
    }
    if (o.paused && o.seconds < 0) {
        o.seconds = 1.0; // a paused movie never ends by itself
    }

    return o;
}

} // namespace

int RunPlay(const std::vector<std::string>& args) {
    TPlayOptions o = parsePlayOptions(args);
    TPlayRecord rec;
    SetMainThread();
    // Installed before the player starts SDL, which therefore leaves the signals to this command.
    TStopSignals stop;
    // The cause of a failed open comes as a logged error (from the player's threads), apart from the
    // event's text. Declared before the player, whose threads may log until it is gone.
    std::mutex causeLock;
    std::string cause;
    TAVPlayer player(nullptr);
    player.SetPlaybackRate(o.rate);
    if (o.exact) {
        player.SeekMode = smExactFrame;
    }
    if (o.start >= 0) {
        player.StartTime = static_cast<std::int64_t>(o.start * 1000000.0);
    }
    Clock::time_point lastPicture;
    int lastSerial = -1;
    double serialFirstPts = NAN; // time stamp of the first picture shown of lastSerial
    Clock::time_point opened;
    player.OnVideoDisplay = [&](TObject*, AVFrame*) {
        ++rec.presented;
        lastPicture = Clock::now();
        const double now = msSince(opened);
        if (rec.firstPictureMs < 0) {
            rec.firstPictureMs = now;
        }
        const bool steady = now >= rec.firstPictureMs + 1000;
        if (steady && rec.droppedAtOneSecond < 0) {
            rec.droppedAtOneSecond = player.PicturesDropped();
        }
        const double v = player.Sync().vidclk.get_clock();
        const double a = player.Sync().audclk.get_clock();
        if (!std::isnan(v) && !std::isnan(a)) {
            // In wall time: movie seconds pass at the playback rate.
            rec.offsetsMs.push_back(std::fabs(v - a) / player.PlaybackRate() * 1000.0);
            if (steady) {
                rec.steadyOffsetsMs.push_back(rec.offsetsMs.back());
            }
        }
        const int serial = player.Sync().vidclk.Serial();
        if (serial != lastSerial) {
            serialFirstPts = player.Sync().vidclk.Pts();
        }
        lastSerial = serial;
    };
    player.OnPlaybackFinished = [&](TObject*) { rec.finished = true; };
    player.OnSubtitle = [](TObject*, const std::string&, const std::string&) {};

    // Pumps the main thread until done, the time limit or a stop signal; true when done.
    auto pump = [&](const std::function<bool()>& done, double limitSeconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!done() && Clock::now() < end && TStopSignals::Received() == 0) {
            // Wakes as soon as a call is posted or a timer is due; the bound only caps the wait for `end`.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            CheckSynchronize(static_cast<int>(std::clamp<std::int64_t>(left, 1, 100)));
        }
        return done();
    };

    auto stopped = [&] {
        player.CloseMovie();
        std::fprintf(stderr, "quorvex play: stopped\n");
        return TStopSignals::ExitCode();
    };

    opened = Clock::now();
    // Opened on the open thread (a paused movie so shows its first picture before it pauses), while this
    // thread keeps serving the main-thread calls and watches for a stop signal. The open itself ends at
    // the player's Timeout when its input gives nothing.
    bool started = false;
    std::string error;
    player.OnLog = [&](TObject*, int level, const std::string& text) {
        if (level <= AV_LOG_ERROR && !text.empty()) {
            std::lock_guard<std::mutex> lock(causeLock);
            cause = text;
        }
    };
    player.OnStart = [&](TObject*) { started = true; };
    player.OnConnectionError = [&](TObject*, const std::string& text) {
        error = text.empty() ? "error" : text;
    };
    for (const std::string& option : o.decoderOptions) {
        player.Options().Add(option);
    }
    player.OpenMovie(o.file, o.paused, false);
    pump([&] { return started || !error.empty(); }, 86400.0 * 365);
    if (TStopSignals::Received() != 0) {
        return stopped();
    }
    if (!error.empty()) {
        player.CloseMovie();
        std::lock_guard<std::mutex> lock(causeLock);
        if (error.rfind(kNoPlayableStream, 0) == 0) {
            // The file opened but none of its streams could be played: say which and why.
            if (const std::string what = unplayableFile(o.file); !what.empty()) {
                std::string detail = error.substr(kNoPlayableStream.size());
                detail.erase(0, detail.find_first_not_of(": "));
                if (!cause.empty() && detail.find(cause) == std::string::npos) {
                    detail += (detail.empty() ? "" : "; ") + cause;
                }
                throw Exception("cannot play '" + o.file + "': " + what +
                                (detail.empty() ? std::string() : " (" + detail + ")"));
            }
        }
        if (!cause.empty() && error.find(cause) == std::string::npos) {
            error += " (" + cause + ")";
        }
        // The player's wording for a failed open, after the file's name.
        throw Exception("cannot open '" + o.file + "': Failed to open the file:" + error);
    }
    const auto playStart = Clock::now();
    const bool hasVideo = player.VideoStreamNumber() >= 0;
    if (o.program >= 0) {
        player.SetProgramIndex(o.program);
    }
    if (o.audioStream >= -1) {
        player.SetAudioStreamIndex(o.audioStream);
    }
    if (o.subtitleStream >= -1) {
        player.SetSubtitleStreamIndex(o.subtitleStream);
    }

    if (!o.seeks.empty()) {
        pump([&] { return rec.presented > 0 || !hasVideo; }, 10);
        for (double target : o.seeks) {
            const int serial = lastSerial;
            const auto requested = Clock::now();
            player.SetPosition(target);
            if (hasVideo && pump([&] { return lastSerial != serial && rec.presented > 0; }, 3)) {
                rec.seekMs.push_back(msSince(requested));
                rec.seekLanded.push_back(serialFirstPts);
            } else {
                rec.seekMs.push_back(NAN);
                rec.seekLanded.push_back(NAN);
            }
            pump([] { return false; }, 0.3);
        }
    }
    const double limit = o.seconds >= 0 ? o.seconds : 86400.0 * 365;
    std::sort(o.audioSwitches.begin(), o.audioSwitches.end(),
              [](const TScriptedSwitch& x, const TScriptedSwitch& y) { return x.at < y.at; });
    std::size_t nextSwitch = 0;
    pump(
        [&] {
            const double elapsed = std::chrono::duration<double>(Clock::now() - playStart).count();
            while (nextSwitch < o.audioSwitches.size() && elapsed >= o.audioSwitches[nextSwitch].at) {
                player.SetAudioStreamIndex(o.audioSwitches[nextSwitch++].index);
            }
            return rec.finished || elapsed >= limit;
        },
        limit);
    if (TStopSignals::Received() != 0) {
        return stopped();
    }
    if (rec.finished && hasVideo) {
        // The end-of-play event comes when the last packet is decoded; the pictures already decoded are
        // still to be shown. They come one frame period apart, so a pause of a few periods ends the play.
        pump([&] { return Clock::now() - lastPicture > std::chrono::milliseconds(250); }, 2);
    }
    rec.dropped = player.PicturesDropped();
    // The stream report is taken while the movie is still open.
    TJsonWriter json;
    json.BeginObject();
    writeStreamReport(json, player);
    player.CloseMovie();

    if (o.stats) {
        writeStats(json, rec);
        json.Key("PeakRssKb");
        json.Number(static_cast<std::int64_t>(peakRssKb()));
        json.EndObject();
        std::printf("%s\n", json.Text().c_str());
    }
    return 0;
}

} // namespace quorvex::cli
