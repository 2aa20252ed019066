// quorvex dvd DISC: the disc's titles as JSON.
// quorvex dvd DISC --title T [--chapters A-B] [--angle N] -o OUT [convert options]
//                                                          | --play [play options] | --probe [probe options]
// A chapter range of a title as a stream: URL handed to the converter, the player or the probe.
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TCaptureLogger.h"
#include "TJsonWriter.h"
#include "TLoggerRegistration.h"
#include "TUsageError.h"

#include "disc/TDvdInfo.h"
#include "disc/TDvdStream.h"
#include "io/StreamProtocol.h"
#include "platform/Exception.h"
#include "probe/TAVProbe.h"
#include "platform/TLocalFiles.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

namespace {

class TDvdUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int parseNumber(const std::string& option, const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1) {
        throw TDvdUsageError("invalid value for " + option + ": " + text);
    }
    return value;
}

// How far (µs) the first picture of a range lies after its first sound. A chapter's first blocks carry sound
// muxed ahead of its pictures, which belongs to the chapter before; 0 when the range has no pictures or they
// come first. The stream is back at its beginning afterwards.
std::int64_t soundBeforeFirstPicture(TDvdStream& stream, const std::string& url) {
    std::int64_t lead = 0;
    {
        TAVProbe probe;
        probe.SetOpening(TProbeOpening::poDescribeOnly);
        probe.SetFileName(url);
        probe.SetActive(true);
        const AVFormatContext* input = probe.Handle();
        const int video = probe.VideoStreamIndex();
        if (input && video >= 0 && input->start_time != AV_NOPTS_VALUE) {
            const AVStream* st = input->streams[video];
            if (st->start_time != AV_NOPTS_VALUE) {
                constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
                lead = av_rescale_q(st->start_time, st->time_base, kMicroseconds) - input->start_time;
            }
        }
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    // More than a group of pictures would be a disc whose sound really starts first: keep it.
    constexpr std::int64_t kMostLead = 1500000;
    return lead > 0 && lead <= kMostLead ? lead : 0;
}

void writeTitles(const TDvdInfo& info) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("Titles");
    json.BeginArray();
    for (int t = 0; t < info.TitleCount(); ++t) {
        TDvdTitle* title = info.Title(t);
        json.BeginObject();
        json.Key("Index");
        json.Number(static_cast<std::int64_t>(title->TitleIndex()));
        json.Key("Duration");
        json.Number(title->Duration());
        json.Key("Angles");
        json.Number(static_cast<std::int64_t>(title->AngleCount()));
        json.Key("Chapters");
        json.BeginArray();
        for (int c = 0; c < title->ChapterCount(); ++c) {
            json.BeginObject();
            json.Key("Index");
            json.Number(static_cast<std::int64_t>(title->Chapter(c)->ChapterIndex()));
            json.Key("Duration");
            json.Number(title->Chapter(c)->Duration());
            json.EndObject();
        }
        json.EndArray();
        json.Key("Audio");
        json.BeginArray();
        for (int a = 0; a < title->AudioCount(); ++a) {
            json.BeginObject();
            json.Key("Lang");
            json.String(title->Audio(a)->Lang());
            json.EndObject();
        }
        json.EndArray();
        json.Key("Subtitles");
        json.BeginArray();
        for (int s = 0; s < title->SubtitleCount(); ++s) {
            json.BeginObject();
            json.Key("Lang");
            json.String(title->Subtitle(s)->Lang());
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
}

enum class TDvdAction { daList, daConvert, daPlay, daProbe };

struct TDvdArgs {
    std::string disc;
    int title = 0;
    int first = 0;
    int through = 0;
    int angle = 1;
    bool wholeTitle = true; // no --chapters
    TDvdAction action = TDvdAction::daList;
    std::vector<std::string> rest; // handed on to convert, play or probe
};

TDvdArgs parse(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty() || args[0][0] == '-') {
        throw TDvdUsageError("missing DISC");
    }
    TDvdArgs parsed;
    parsed.disc = args[0];
    bool hasOutput = false;
    for (TArgCursor<TDvdUsageError> cursor(args, 1); cursor.Next();) {
        const std::string& a = cursor.Current();
        if (a == "--title") {
            parsed.title = parseNumber(a, cursor.Value());
        } else if (a == "--angle") {
            parsed.angle = parseNumber(a, cursor.Value());
        } else if (a == "--chapters") {
            parsed.wholeTitle = false;
            const std::string& range = cursor.Value();
            std::size_t dash = range.find('-');
            if (dash == std::string::npos) {
                parsed.first = parsed.through = parseNumber(a, range);
            } else {
                parsed.first = parseNumber(a, range.substr(0, dash));
                parsed.through = parseNumber(a, range.substr(dash + 1));
            }
        } else if (a == "--play" || a == "--probe") {
            if (parsed.action == TDvdAction::daPlay || parsed.action == TDvdAction::daProbe) {
                throw TDvdUsageError("--play and --probe exclude each other");
            }
            parsed.action = a == "--play" ? TDvdAction::daPlay : TDvdAction::daProbe;
        } else {
            hasOutput = hasOutput || a == "-o";
            parsed.rest.push_back(a);
        }
    }
    if (parsed.action == TDvdAction::daList) {
        if (hasOutput) {
            parsed.action = TDvdAction::daConvert;
        } else if (!parsed.rest.empty() || parsed.title || parsed.first) {
            throw TDvdUsageError("a title needs -o OUT, --play or --probe");
        }
    } else if (hasOutput) {
        throw TDvdUsageError("-o goes without --play and --probe");
    }
    if (parsed.action != TDvdAction::daList && parsed.title == 0) {
        throw TDvdUsageError("missing --title");
    }
    return parsed;
}

// What the messages call the stream of the chosen range: "DISC title 1 chapters 2-3 angle 2".
std::string rangeName(const TDvdArgs& parsed) {
    std::string name = parsed.disc + " title " + std::to_string(parsed.title);
    if (!parsed.wholeTitle) {
        name += parsed.first == parsed.through
                    ? " chapter " + std::to_string(parsed.first)
                    : " chapters " + std::to_string(parsed.first) + "-" + std::to_string(parsed.through);
    }
    if (parsed.angle != 1) {
        name += " angle " + std::to_string(parsed.angle);
    }
    return name;
}

// " (why)" from the disc layer's last logged error, without its "dvd: " prefix; empty when none was logged.
std::string cause(const TCaptureLogger& logger) {
    std::string text = logger.LastError();
    constexpr std::string_view prefix = "dvd: ";
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    return text.empty() ? std::string() : " (" + text + ")";
}

} // namespace

int RunDvd(const std::vector<std::string>& args) {
    TDvdArgs parsed;
    try {
        parsed = parse(args);
    } catch (const TDvdUsageError& e) {
        PrintUsageError("dvd", e.what());
        return 2;
    }
    // Everything the disc holds is an input: no output of a conversion or a probe may be one of its files.
    if (parsed.action == TDvdAction::daConvert || parsed.action == TDvdAction::daProbe) {
        TLocalFiles disc;
        disc.AddTree(parsed.disc);
        for (std::size_t i = 0; i + 1 < parsed.rest.size(); ++i) {
            if (parsed.rest[i] != "-o" && parsed.rest[i] != "--thumbnail") {
                continue;
            }
            const std::string refusal = disc.Refusal(parsed.rest[i + 1]);
            if (!refusal.empty()) {
                std::fprintf(stderr, "quorvex dvd: %s %s\n", parsed.rest[i].c_str(), refusal.c_str());
                return 1;
            }
        }
    }
    std::unique_ptr<TDvdStream> stream;
    // The disc layer's last error says why an open failed; registered only for the open, as the probe and
    // the player the stream goes to register their own.
    auto logger = std::make_shared<TCaptureLogger>();
    std::optional<TLoggerRegistration> registration(std::in_place, logger);
    try {
        if (parsed.action == TDvdAction::daList || parsed.first == 0) {
            TDvdInfo info(parsed.disc);
            if (parsed.action == TDvdAction::daList) {
                writeTitles(info);
                return 0;
            }
            // No --chapters: the whole title.
            parsed.first = 1;
            parsed.through = 0;
            for (int t = 0; t < info.TitleCount(); ++t) {
                if (info.Title(t)->TitleIndex() == parsed.title) {
                    parsed.through = info.Title(t)->ChapterCount();
                }
            }
            if (parsed.through == 0) {
                throw Exception("Can not open title");
            }
        }
        stream = std::make_unique<TDvdStream>(parsed.disc, parsed.title, parsed.angle, parsed.first,
                                              parsed.through);
    } catch (const Exception& e) {
        std::fprintf(stderr, "quorvex dvd: cannot open '%s': %s%s\n", parsed.disc.c_str(), e.what(),
                     cause(*logger).c_str());
        return 1;
    }
    registration.reset();
    // The stream's URL is made for this run: probe, play and convert name the disc and range instead.
    const TInputAlias alias{StreamUrl(*stream, ".vob"), rangeName(parsed)};
    std::vector<std::string> forwarded{alias.Url};
    if (parsed.action != TDvdAction::daProbe) {
        // The subpictures' colours are the title's: the player's decoder takes them, and a conversion
        // writes them into the copied subtitle stream. Given first, so a palette the user names wins.
        forwarded.push_back("--decoder-option");
        forwarded.push_back(std::string(TDvdPalette::DecoderOption) + "=" + stream->Palette().Text());
    }
    // A range starts at its first picture.
    std::int64_t lead = 0;
    if (parsed.action == TDvdAction::daConvert) {
        try {
            lead = soundBeforeFirstPicture(*stream, alias.Url);
        } catch (const Exception&) {
            lead = 0; // the converter opens the range itself and names what fails
        }
    }
    forwarded.insert(forwarded.end(), parsed.rest.begin(), parsed.rest.end());
    try {
        switch (parsed.action) {
        case TDvdAction::daPlay:
            return RunPlay(forwarded);
        case TDvdAction::daProbe:
            return RunProbe(forwarded, alias);
        default:
            return RunConvert(forwarded, alias, lead);
        }
    } catch (const TUsageError& e) {
        throw TUsageError(alias.Apply(e.what()));
    } catch (const std::exception& e) {
        throw Exception(alias.Apply(e.what()));
    }
}

} // namespace quorvex::cli
