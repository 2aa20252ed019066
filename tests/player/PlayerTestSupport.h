// Fixtures for the player tests: clips generated with the ffmpeg tool into a per-process temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace playertest {

inline std::filesystem::path TempDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("qv_player_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

struct TempDirCleaner {
    ~TempDirCleaner() {
        std::error_code ec;
        std::filesystem::remove_all(TempDir(), ec);
    }
};

// Runs the ffmpeg tool with args (after the input options) writing name in the temp folder; returns the
// path, or an empty string when ffmpeg failed.
inline std::string MakeClip(const std::string& name, const std::string& args) {
    const std::string path = (TempDir() / name).string(); // before the cleaner, so it outlives it
    static TempDirCleaner cleaner;
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    return path;
}

// testsrc2 video (size, rate) with a sine tone, `seconds` long, H.264 + AAC in MP4.
inline std::string AVClip(double seconds = 2.0, const std::string& size = "160x120", int rate = 25,
                          const std::string& extra = "") {
    const std::string name =
        "av_" + std::to_string(static_cast<int>(seconds * 10)) + "_" + size + "_" + std::to_string(rate) +
        (extra.empty() ? "" : "_x" + std::to_string(std::hash<std::string>{}(extra) % 100000)) + ".mp4";
    return MakeClip(
        name, "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                  ":duration=" + std::to_string(seconds) +
                  " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
                  " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p " + "-c:a aac -ac 2 " + extra +
                  " -shortest");
}

inline std::string AudioClip(double seconds = 2.0) {
    return MakeClip("audio_" + std::to_string(static_cast<int>(seconds * 10)) + ".wav",
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
                        " -ac 2 -c:a pcm_s16le");
}

inline std::string VideoOnlyClip(double seconds = 2.0) {
    return MakeClip("video_" + std::to_string(static_cast<int>(seconds * 10)) + ".mp4",
                    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds) +
                        " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p");
}

// The shape of a long movie, short: 4 s of 64x48 pictures at 25 a second with key frames at 0 s and 2 s only,
// picture n drawn in the luma 16 + 2n (lossless, so the number survives the coding); two sound tracks (440 Hz
// and 880 Hz); then a text subtitle stream with cues from 0.2 s to 1.8 s and from 2.2 s to 3.8 s. container
// is "mp4" (mov_text subtitles) or "mkv" (SubRip).
inline std::string LongGopClip(const std::string& container) {
    const std::string srt = (TempDir() / "long_gop.srt").string();
    if (!std::filesystem::exists(srt)) {
        std::ofstream out(srt);
        out << "1\n00:00:00,200 --> 00:00:01,800\nFirst cue\n\n2\n00:00:02,200 --> 00:00:03,800\nSecond "
               "cue\n\n";
    }
    return MakeClip("long_gop." + container,
                    "-f lavfi -i nullsrc=size=64x48:rate=25:duration=4,geq=lum='16+2*N':cb=128:cr=128 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
                    "-f lavfi -i sine=frequency=880:sample_rate=44100:duration=4 -i '" +
                        srt +
                        "' -map 0:v -map 1:a -map 2:a -map 3:s -c:v libx264 -preset ultrafast -qp 0 -g 50 "
                        "-sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -c:s " +
                        (container == "mp4" ? "mov_text" : "srt"));
}

inline std::string Corpus(const std::string& name) {
    return std::string(QV_CORPUS_DIR) + "/" + name;
}

inline bool HaveCorpus() {
    return std::filesystem::exists(QV_CORPUS_DIR);
}

} // namespace playertest
