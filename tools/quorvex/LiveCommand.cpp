// quorvex live INPUT [--format F] [--port N] [--tunnel-port N] [--stream NAME] [--user NAME:PASSWORD]...
//                    [--users-file F] [--gop SECONDS] [--no-audio|--no-video] [--push URL [--push-only]]
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TServerArgs.h"
#include "TStopSignals.h"

#include "convert/TAVConverter.h"
#include "live/TAVLiveServer.h"
#include "live/TLiveMuxer.h"
#include "platform/MainThread.h"
#include "probe/TAVProbe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvex::cli {

namespace {

// How long viewers get to leave once the input has ended, before their connections close.
constexpr int kViewersLeaveTime = 10000;

// One argument for the converter's command-line cutter, whatever it contains.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

struct LiveOptions {
    std::string input;
    std::string format;
    double gopSeconds = 1.0;
    bool audio = true;
    bool video = true;
    // Publishing to a media server besides (or instead of) serving the stream here.
    std::string push;
    bool pushOnly = false;
};

// url as it may be shown: without user information, with the values of secret query parameters (an SRT
// passphrase or stream id, a token) and an RTMP stream key (the path's last part after the application)
// replaced by "*****".
std::string WithoutSecrets(const std::string& url) {
    static const std::string kMask = "*****";
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const std::size_t authority = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find('/', authority), url.find('?', authority));
    std::string host = url.substr(authority, authorityEnd == std::string::npos ? std::string::npos
                                                                               : authorityEnd - authority);
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos) {
        host.erase(0, at + 1);
    }
    std::string rest = authorityEnd == std::string::npos ? std::string() : url.substr(authorityEnd);
    std::string query;
    const std::size_t question = rest.find('?');
    if (question != std::string::npos) {
        query = rest.substr(question + 1);
        rest.erase(question);
    }
    const std::string schemeName = url.substr(0, scheme);
    if (schemeName.rfind("rtmp", 0) == 0) {
        // rtmp://host/APP/KEY: the key is the last part when there are two or more.
        const std::size_t last = rest.rfind('/');
        if (last != std::string::npos && last > 0 && last + 1 < rest.size()) {
            rest = rest.substr(0, last + 1) + kMask;
        }
    }
    std::string shownQuery;
    std::size_t from = 0;
    while (!query.empty() && from <= query.size()) {
        std::size_t amp = query.find('&', from);
        std::string param = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const std::size_t eq = param.find('=');
        std::string name = param.substr(0, eq);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (eq != std::string::npos && (name == "passphrase" || name == "streamid" || name == "key" ||
                                        name == "password" || name == "pass" || name == "token" ||
                                        name == "secret" || name.find("auth") != std::string::npos)) {
            param = param.substr(0, eq + 1) + kMask;
        }
        shownQuery += (shownQuery.empty() ? "?" : "&") + param;
        if (amp == std::string::npos) {
            break;
        }
        from = amp + 1;
    }
    return schemeName + "://" + host + rest + shownQuery;
}

// text with every occurrence of url replaced by its shown form.
std::string HideUrl(std::string text, const std::string& url) {
    if (url.empty()) {
        return text;
    }
    const std::string shown = WithoutSecrets(url);
    for (std::size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
        text.replace(at, url.size(), shown);
    }
    return text;
}

// The muxer FFmpeg publishes with for a URL's scheme; empty lets the engine choose by the URL.
std::string PushFormat(const std::string& url) {
    if (url.rfind("rtsp://", 0) == 0 || url.rfind("rtsps://", 0) == 0) {
        return "rtsp -rtsp_transport tcp";
    }
    if (url.rfind("rtmp://", 0) == 0 || url.rfind("rtmps://", 0) == 0) {
        return "flv";
    }
    if (url.rfind("srt://", 0) == 0 || url.rfind("udp://", 0) == 0) {
        return "mpegts";
    }
    return "";
}

// The conversion into "live": H.264 without B-frames and with a key frame every GOP (so a client joining
// late starts within one GOP), audio as 16-bit stereo PCM at 44,100 Hz.
std::string LiveCommandLine(const LiveOptions& o, double frameRate) {
    std::string cmd;
    // Without the live output's pacing a file (or a synthetic lavfi source) would be pushed as fast as it
    // converts, and a live protocol (SRT) drops what arrives far ahead of time.
    std::error_code ec;
    if (o.pushOnly &&
        ((o.format.empty() && std::filesystem::is_regular_file(o.input, ec)) || o.format == "lavfi")) {
        cmd += "-re ";
    }
    if (!o.format.empty()) {
        cmd += "-f " + Quoted(o.format) + " ";
    }
    cmd += "-i " + Quoted(o.input);
    const int gop =
        std::max(1, static_cast<int>(std::lround(o.gopSeconds * (frameRate > 0 ? frameRate : 25.0))));
    const std::string video = o.video ? " -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g " +
                                            std::to_string(gop) + " -keyint_min " + std::to_string(gop) +
                                            " -sc_threshold 0 -pix_fmt yuv420p"
                                      : " -vn";
    if (!o.pushOnly) {
        cmd += video + (o.audio ? " -c:a pcm_s16le -ar 44100 -ac 2" : " -an") + " -sn -dn -f live record.mp4";
    }
    if (!o.push.empty()) {
        const std::string format = PushFormat(o.push);
        cmd += video + (o.audio ? " -c:a aac -b:a 128k -ar 44100 -ac 2" : " -an") + " -sn -dn" +
               (format.empty() ? "" : " -f " + format) + " " + Quoted(o.push);
    }
    return cmd;
}

} // namespace

int RunLive(const std::vector<std::string>& args) {
    SetMainThread();
    LiveOptions o;
    TAVLiveServer server(nullptr);
    server.SetPort(8554);
    server.SetStreamName("live");
    bool tunnelGiven = false;
    try {
        for (TArgCursor<TServerUsageError> cursor(args); cursor.Next();) {
            const std::string& a = cursor.Current();
            if (a == "--format") {
                o.format = cursor.Value();
            } else if (a == "--port") {
                server.SetPort(ParsePort(a, cursor.Value()));
            } else if (a == "--tunnel-port") {
                server.SetTunnelPort(ParsePort(a, cursor.Value()));
                tunnelGiven = true;
            } else if (a == "--stream") {
                server.SetStreamName(cursor.Value());
            } else if (a == "--user") {
                AddUserEntry(cursor.Value(), *server.AccessControls());
            } else if (a == "--users-file") {
                AddUsersFile(cursor.Value(), *server.AccessControls());
            } else if (a == "--gop") {
                const std::string& text = cursor.Value();
                std::size_t used = 0;
                try {
                    o.gopSeconds = std::stod(text, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used != text.size() || !(o.gopSeconds >= 0.04 && o.gopSeconds <= 60)) {
                    throw TServerUsageError("--gop needs a number of seconds from 0.04 to 60");
                }
            } else if (a == "--no-audio") {
                o.audio = false;
            } else if (a == "--no-video") {
                o.video = false;
            } else if (a == "--push") {
                o.push = cursor.Value();
            } else if (a == "--push-only") {
                o.pushOnly = true;
            } else if (!a.empty() && a[0] == '-' && a != "-") {
                throw TServerUsageError("unknown option " + a);
            } else if (o.input.empty()) {
                o.input = a;
            } else {
                throw TServerUsageError("only one input can be published");
            }
        }
        if (o.input.empty()) {
            throw TServerUsageError("INPUT is missing");
        }
        if (!o.audio && !o.video) {
            throw TServerUsageError("--no-audio and --no-video leave nothing to publish");
        }
        if (o.pushOnly && o.push.empty()) {
            throw TServerUsageError("--push-only needs --push URL");
        }
    } catch (const TServerUsageError& e) {
        PrintUsageError("live", e.what());
        return 2;
    }
    // Without a separate tunnel port, tunnelled clients use the RTSP port itself.
    if (!tunnelGiven) {
        server.SetTunnelPort(-1);
    }

    // What the input has decides which parts the stream offers: a part without data would hold every
    // client's set-up back.
    double frameRate = 0;
    {
        TAVProbe probe;
        probe.SetFileName(o.input);
        probe.SetInputFormat(o.format);
        try {
            probe.SetActive(true);
        } catch (const std::exception&) {
        }
        if (!probe.Active()) {
            std::fprintf(stderr, "quorvex live: cannot open '%s'\n", o.input.c_str());
            return 1;
        }
        o.video = o.video && probe.HasVideo();
        o.audio = o.audio && probe.HasAudio();
        frameRate = probe.VideoFrameRate();
    }
    if (!o.audio && !o.video) {
        std::fprintf(stderr, "quorvex live: '%s' has nothing to publish\n", o.input.c_str());
        return 1;
    }
    server.SetVideoStream(o.video);
    server.SetAudioStream(o.audio);

    TLiveMuxer& muxer = *GlobalLiveMuxer;
    muxer.Clear();
    muxer.SetActive(true);
    muxer.SetOnFrame([&server](TLiveMuxer*, bool video, AVPacket*) { server.OnFrame(video); });
    server.OnGetFrame = [&muxer](TObject*, bool video, AVPacket** pkt, std::uint8_t** buffer,
                                 std::uint32_t* size, std::int64_t* pts, std::int32_t* duration) {
        muxer.GetFrame(video, pkt, buffer, size, pts, duration);
    };
    server.OnReleaseFrame = [&muxer](TObject*, bool video, AVPacket* pkt) { muxer.ReleasePkt(video, pkt); };

    TStopSignals signals;
    if (!o.pushOnly) {
        try {
            server.SetActive(true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvex live: %s (is the port free?)\n", e.what());
            muxer.SetOnFrame(nullptr);
            return 1;
        }
    }
    if (o.pushOnly) {
        std::printf("%s\n", WithoutSecrets(o.push).c_str());
    } else {
        const std::string url = server.Url();
        std::printf("%s\n%s\n", url.c_str(), TunnelLine(url, server.BoundTunnelPort()).c_str());
    }
    std::fflush(stdout);

    TAVConverter converter(nullptr);
    bool completed = false;
    bool failed = false;
    converter.OnComplete = [&](TObject*) { completed = true; };
    converter.OnError = [&](TObject*, const std::string& errorMsg, const std::string& lastLog, bool&) {
        failed = true;
        // FFmpeg's messages name the URL they failed on: its secrets stay out of the output.
        const std::string text = HideUrl(errorMsg.empty() ? lastLog : errorMsg, o.push);
        std::fprintf(stderr, "quorvex live: %s\n", text.empty() ? "conversion failed" : text.c_str());
    };
    converter.Convert(LiveCommandLine(o, frameRate));
    bool stopped = false;
    while (converter.Busy()) {
        CheckSynchronize(50);
        if (TStopSignals::Received() != 0 && !stopped) {
            stopped = true;
            // Deactivating the muxer first lets a producer waiting for room go on, so the stop cannot hang.
            muxer.SetActive(false);
            converter.Stop();
        }
    }
    CheckSynchronize(0);
    if (!stopped && !o.pushOnly) {
        // The input has ended: viewers play what they hold and leave on their own (a player pauses and tears
        // its session down), which a busy machine can take seconds to do; a signal meanwhile stops at once.
        server.EndStream();
        server.WaitForViewersToLeave(kViewersLeaveTime, [] { return TStopSignals::Received() == 0; });
    }
    muxer.SetActive(false);
    server.SetActive(false);
    muxer.Clear();
    muxer.SetOnFrame(nullptr);
    muxer.SetActive(true);
    if (stopped) {
        std::fprintf(stderr, "quorvex live: stopped\n");
        return TStopSignals::ExitCode();
    }
    return completed && !failed ? 0 : 1;
}

} // namespace quorvex::cli
