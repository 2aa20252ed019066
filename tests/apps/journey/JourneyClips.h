// Small clips for the sessions, made with the ffmpeg tool from its lavfi sources.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace journey {

// A 320x240 clip of the given length in dir: video from the lavfi graph (each source at 320x240, 25 frames a
// second) and one sound track per audio source, all cut to seconds. H.264 and AAC; extra goes before the
// output name.
inline std::string MakeClip(const qvtest::TempDir& dir, const std::string& name, const std::string& video,
                            int seconds, const std::vector<std::string>& audios,
                            const std::vector<std::string>& extra = {}) {
    const std::string path = dir.File(name);
    std::string graph = video;
    // Every source of the graph gets the clip's size and rate.
    for (std::size_t at = 0; (at = graph.find("color=", at)) != std::string::npos; at += 6) {
        const std::size_t end = graph.find_first_of("[;,", at);
        graph.insert(end == std::string::npos ? graph.size() : end, ":s=320x240:r=25");
    }
    std::vector<std::string> args{"-f", "lavfi", "-i", graph};
    for (const std::string& audio : audios) {
        args.insert(args.end(), {"-f", "lavfi", "-i", audio});
    }
    args.insert(args.end(), {"-map", "0:v"});
    for (std::size_t i = 0; i < audios.size(); ++i) {
        args.insert(args.end(), {"-map", std::to_string(i + 1) + ":a"});
    }
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-g",
                             "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "44100", "-ac", "2"});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    qvtest::Ffmpeg(args);
    return path;
}

} // namespace journey
