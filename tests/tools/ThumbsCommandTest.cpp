// The quorvex thumbs command as a file manager runs it: a folder of mixed files in one process, a thumbnail
// per file that has pictures, one line per file that has none, and the exit code that says so.
#include "platform/TBitmap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

TEST(ToolsThumbs, WritesAThumbnailPerFileAndNamesTheFilesWithout) {
    qvtest::TempDir dir;
    const auto in = qvtest::fs::path(dir.File("in"));
    qvtest::fs::create_directories(in);
    // A portrait clip (scaled to the box's height), an audio file with a cover picture, sound alone, text.
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=180x320:r=25:d=2", (in / "portrait.mp4").string()});
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-f", "lavfi", "-i", "testsrc2=s=200x100:d=1", "-map",
                    "0:a", "-map", "1:v", "-frames:v", "1", "-c:v", "png", "-disposition:v", "attached_pic",
                    (in / "song.mp3").string()});
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=d=1", (in / "tone.wav").string()});
    std::ofstream(in / "notes.txt") << "not a media file\n";
    const std::string out = dir.File("out");

    const auto r = qvtest::Run({tool(), "thumbs", in.string(), "-o", out, "--width", "64"});
    EXPECT_EQ(r.exitCode, 1) << "two files had no picture";
    struct Case {
        std::string name;
        int width;  // 0: no thumbnail
        int height; // or the words of its error
        std::string error;
    };
    const Case cases[] = {
        {"portrait.mp4", 36, 64, ""},
        {"song.mp3", 64, 32, ""},
        {"tone.wav", 0, 0, "tone.wav': no video stream"},
        {"notes.txt", 0, 0, "notes.txt': cannot open the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto thumbnail = qvtest::fs::path(out) / (c.name + ".bmp");
        if (c.width == 0) {
            EXPECT_FALSE(qvtest::fs::exists(thumbnail));
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            continue;
        }
        ASSERT_TRUE(qvtest::fs::exists(thumbnail));
        EXPECT_NE(r.out.find(thumbnail.string()), std::string::npos) << r.out;
        quorvex::TBitmap bitmap;
        bitmap.LoadFromFile(thumbnail.string());
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
    }
}

TEST(ToolsThumbs, RefusesArgumentsThatCannotWork) {
    qvtest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{dir.File("")}, 2, "-o OUTDIR is missing"},
        {{"-o", dir.File("out")}, 2, "DIR is missing"},
        {{dir.File(""), "-o", dir.File("out"), "--width", "0"}, 2, "--width needs a number from 1 to 16384"},
        {{dir.File(""), "-o", dir.File("out"), "--share", "101"}, 2, "--share needs a number from 0 to 100"},
        {{dir.File("missing"), "-o", dir.File("out")}, 1, "is not a folder"},
        {{dir.File(""), "-o", dir.File("")}, 1, "-o must name another folder than DIR"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{tool(), "thumbs"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = qvtest::Run(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

} // namespace
