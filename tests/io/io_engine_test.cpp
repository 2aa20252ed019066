// The conversion engine reads and writes application stream objects through stream: URLs: the URL's
// extension chooses the muxer, and an image muxer writes the picture into the object.
#include "IoTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "io/StreamProtocol.h"
#include "platform/TMemoryStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvex {
namespace {

int convert(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvex");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return ffmpeg_main(static_cast<int>(args.size()), argv.data(), nullptr);
}

TEST(IoEngine, ConvertsBetweenStreamObjects) {
    LoadLibs();
    qvtest::TempDir dir;
    const std::string clip = dir.File("clip.mkv");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1",
                    "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip});

    TMemoryStream input;
    input.LoadFromFile(clip);
    input.Seek(0, TSeekOrigin::soEnd); // opening rewinds the object

    // ".mp4" picks the MP4 muxer for the output object.
    TMemoryStream mp4;
    ASSERT_EQ(convert({"-i", StreamUrl(input), "-c:v", "mpeg4", "-c:a", "aac", StreamUrl(mp4, ".mp4")}), 0);
    ASSERT_GT(mp4.Size(), 1000);
    const std::string mp4File = dir.File("out.mp4");
    mp4.SaveToFile(mp4File);
    auto peer = qvtest::Ffprobe(mp4File);
    ASSERT_FALSE(peer.is_null());
    EXPECT_NE(peer["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    EXPECT_EQ(peer["streams"].size(), 2u);

    // ".jpg" picks the image muxer, which writes exactly one JPEG picture into the object.
    TMemoryStream jpg;
    ASSERT_EQ(convert({"-ss", "0.5", "-i", StreamUrl(input), "-frames:v", "1", StreamUrl(jpg, ".jpg")}), 0);
    ASSERT_GT(jpg.Size(), 4);
    const auto* bytes = static_cast<const unsigned char*>(jpg.Memory());
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    const std::string jpgFile = dir.File("out.jpg");
    jpg.SaveToFile(jpgFile);
    auto picture = qvtest::Ffprobe(jpgFile);
    ASSERT_FALSE(picture.is_null());
    EXPECT_EQ(picture["streams"][0]["codec_name"], "mjpeg");
    EXPECT_EQ(picture["streams"][0]["width"], 160);

    // A number that names no live object fails the run instead of touching memory.
    EXPECT_LT(convert({"-i", "stream:12345", "-f", "null", "-"}), 0);
}

} // namespace
} // namespace quorvex
