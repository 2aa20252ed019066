/*
 * Keeps the help text of each command in one static table and answers everything asked about it:
 * the list in table order, a lookup by exact name, the synopsis cut from a text, and the
 * usage-error report built on that synopsis. FindCommandHelp is the one lookup the other functions
 * go through, so an unknown name gives nullptr, then an empty synopsis, then an error line with no
 * usage lines after it. Each text must put its usage lines first and end them with one blank line,
 * since the synopsis is cut at the first "\n\n".
 */
#include "CommandHelp.h"

namespace quorvex::cli {

namespace {

// The order here is the order CommandHelps hands out. The search returns the first entry whose
// name matches, so a second entry with the same name could never be found.
const TCommandHelp GCommands[] = {
    {"probe", "usage: quorvex probe FILE [--format NAME] [--thumbnail OUT.bmp] [--at SECONDS]\n"
              "                          [--width W] [--height H] [--key KEY | --key-file PATH]\n"
              "\n"
              "  probe   print what FILE (a path or URL) contains as one JSON object and optionally write a\n"
              "          thumbnail (24-bit BMP) of the video at SECONDS; --format forces the input format.\n"
              "          The thumbnail keeps the picture's aspect ratio: a landscape picture is scaled to W\n"
              "          pixels wide, a portrait or square one to H pixels high (W and H default to the\n"
              "          video's own size); with a key, FILE is an encrypted file made by encrypt\n"},
    {"thumbs",
     "usage: quorvex thumbs DIR -o OUTDIR [--width W] [--share PERCENT | --at SECONDS]\n"
     "\n"
     "  thumbs  write a thumbnail (24-bit BMP, OUTDIR/NAME.bmp) of every file of DIR: the picture\n"
     "          nearest to PERCENT of the duration (10 unless given) or to SECONDS, W pixels wide\n"
     "          (a portrait picture W high; 256 unless given), turned as the file's display matrix\n"
     "          says, or an audio file's cover picture;\n"
     "          prints each thumbnail and its picture's time; exit code 1 when a file had none\n"},
    {"encrypt",
     "usage: quorvex encrypt IN OUT (--key KEY | --key-file PATH)\n"
     "\n"
     "  encrypt write the AES-128 encrypted form of IN to OUT (the key: at least 16 bytes,\n"
     "          the first 16 are used; --key-file reads it from the first line of a file); OUT is\n"
     "          replaced only once complete, never when write-protected\n"},
    {"convert",
     "usage: quorvex convert [--profile NAME[:pal|ntsc|film]] [--threads N] IN... -o OUT\n"
     "                       [--start S] [--duration D] [--vcodec C] [--acodec C] [--size WxH]\n"
     "                       [--rate R] [--vf F] [--af F] [--decoder-option NAME=VALUE]...\n"
     "       quorvex convert --cmd 'COMMAND LINE'\n"
     "\n"
     "  convert convert IN to OUT (profiles: vcd, svcd, dvd, dv, dv50, image, x264[:PRESET]);\n"
     "          Ctrl-C, SIGTERM or SIGHUP stops cleanly (exit 130 / 143 / 129), a second signal\n"
     "          aborts; exit code 0 only when completed; an output that an input reads is refused\n"},
    {"play",
     "usage: quorvex play FILE [--start S] [--seconds N] [--paused] [--seek T]... [--exact] [--stats]\n"
     "                         [--rate R] [--audio-stream N] [--subtitle-stream N] [--program N]\n"
     "                         [--switch-audio-at T:N]... [--decoder-option NAME=VALUE]...\n"
     "       quorvex play --window FILE [--seconds N] [--yuv] [--size WxH] [--stats]\n"
     "\n"
     "  play    play FILE headless (sound through SDL, pictures counted) until its end or for N\n"
     "          seconds; --seek T seeks to T seconds (repeatable); --stats prints one JSON object;\n"
     "          --exact makes the seeks frame-exact (--stats: SeekLanded, the time stamp of the first\n"
     "          picture shown after each seek); --rate R plays at R times the normal speed (0.25 to 4,\n"
     "          the sound keeps its pitch);\n"
     "          the stream options pick streams and the program (-1: none); --switch-audio-at T:N\n"
     "          switches to audio stream N at T seconds. Ctrl-C, SIGTERM or SIGHUP stops (exit 130 /\n"
     "          143 / 129); --decoder-option hands an option to the decoders\n"
     "          --window plays FILE in a window: space pauses, arrows seek, q quits\n"},
    {"preview",
     "usage: quorvex preview FILE [--at S] [--next N] --out IMAGE [--size WxH]\n"
     "\n"
     "  preview write the preview picture of FILE at S seconds (N frames further) to IMAGE\n"
     "          (the format its extension names: .png, .jpg, .bmp, ...), WxH at most 16384x16384\n"},
    {"dvd", "usage: quorvex dvd DISC [--title T [--chapters A-B] [--angle N]\n"
            "                        (-o OUT [convert options] | --play [play options] | --probe)]\n"
            "\n"
            "  dvd     list the titles of DISC (ISO image, disc or VIDEO_TS folder, device) as JSON, or\n"
            "          convert, play or probe chapters A-B of title T\n"},
    {"serve",
     "usage: quorvex serve DIR [--port N] [--tunnel-port N] [--user NAME:PASSWORD]... [--users-file F]\n"
     "\n"
     "  serve   serve the media files of DIR over RTSP until Ctrl-C, SIGTERM or SIGHUP (exit 130 /\n"
     "          143 / 129); --port 0 takes a free port (shown in the printed URL)\n"},
    {"live", "usage: quorvex live INPUT [--format F] [--port N] [--tunnel-port N] [--stream NAME]\n"
             "                          [--user NAME:PASSWORD]... [--users-file F] [--gop SECONDS]\n"
             "                          [--no-audio|--no-video] [--push URL [--push-only]]\n"
             "\n"
             "  live    publish INPUT (a file or any FFmpeg input) as an RTSP live stream until the input\n"
             "          ends (exit 0) or Ctrl-C / SIGTERM / SIGHUP (exit 130 / 143 / 129); --push also\n"
             "          sends it to a media server\n"},
};

} // namespace

std::span<const TCommandHelp> CommandHelps() {
    // The array has static storage duration, so the span, and every pointer FindCommandHelp
    // returns into it, stays valid for the whole run.
    return GCommands;
}

const TCommandHelp* FindCommandHelp(std::string_view name) {
    // A linear scan over the table. Comparing a string_view with a const char* compares the
    // characters, not the pointers, and case counts: "Probe" finds nothing.
    for (const TCommandHelp& command : GCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

std::string CommandSynopsis(std::string_view name) {
    const TCommandHelp* help = FindCommandHelp(name);
    if (!help) {
        return {};
    }
    const std::string_view text = help->text;
    // The cut point is the first blank line. For "probe", the first "\n\n" follows the second
    // usage line; blank + 1 keeps that line's own line break and drops the blank line and the
    // description. A text with no blank line is returned whole.
    const std::size_t blank = text.find("\n\n");
    return std::string(text.substr(0, blank == std::string_view::npos ? text.size() : blank + 1));
}

void PrintUsageError(std::string_view name, std::string_view reason) {
    // %.*s takes an explicit length because a string_view need not end in a null character. The
    // synopsis already ends in a line break, so nothing follows it. For example, ("thumbs", "DIR
    // is missing") prints "quorvex thumbs: DIR is missing" and then the thumbs usage line. For an
    // unknown name, the %s prints nothing.
    std::fprintf(stderr, "quorvex %.*s: %.*s\n%s", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(reason.size()), reason.data(), CommandSynopsis(name).c_str());
}

} // namespace quorvex::cli
