// Media made for Lumivane's tests with the ffmpeg tool.
#pragma once

#include "TestSupport.h"

#include <fstream>
#include <string>

namespace lvtest {

// A 2-second 320x240 clip with a 440 Hz tone and one subtitle stream, at about 300 kb/s (Matroska, so it
// can be read from its start without seeking to the end).
inline std::string MakeClip(const qvtest::TempDir& dir, const std::string& name = "clip.mkv") {
    const std::string srt = dir.File("clip.srt");
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
    const std::string clip = dir.File(name);
    qvtest::Ffmpeg({"-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=320x240:rate=25:duration=2",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=440:sample_rate=44100:duration=2",
                    "-i",
                    srt,
                    "-map",
                    "0:v",
                    "-map",
                    "1:a",
                    "-map",
                    "2:s",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "veryfast",
                    "-b:v",
                    "200k",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "aac",
                    "-b:a",
                    "64k",
                    "-c:s",
                    "srt",
                    "-metadata:s:a:0",
                    "language=eng",
                    "-metadata:s:a:0",
                    "title=Tone",
                    clip});
    return clip;
}

// A small clip of the given length with a key frame every second (seeks land near their target), quick to
// make.
inline std::string MakeLongClip(const qvtest::TempDir& dir, const std::string& name, int seconds) {
    const std::string clip = dir.File(name);
    const std::string duration = ":duration=" + std::to_string(seconds);
    qvtest::Ffmpeg({"-f",   "lavfi",   "-i",       "testsrc2=size=160x120:rate=10" + duration,
                    "-f",   "lavfi",   "-i",       "sine=frequency=440:sample_rate=44100" + duration,
                    "-c:v", "libx264", "-preset",  "ultrafast",
                    "-g",   "10",      "-pix_fmt", "yuv420p",
                    "-c:a", "aac",     "-ac",      "2",
                    clip});
    return clip;
}

} // namespace lvtest
