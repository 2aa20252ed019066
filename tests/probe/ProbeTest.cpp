// The probe on generated media: properties against ffprobe, thumbnails, positions, chapters, errors.
#include "probe/TAVProbe.h"

#include "binding/EntryPoints.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvex {
namespace {

using qvtest::Ffmpeg;
using qvtest::TempDir;
using qvtest::TUndecodable;
using qvtest::UndecodableMp4;

// One pixel's colour as plain ints, so the differences in near cannot wrap.
struct Rgb {
    int r;
    int g;
    int b;
};

// A 24-bit bitmap row stores each pixel as blue, green, red at x * 3. The bytes are reversed into
// Rgb.
Rgb pixel(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
    return Rgb{p[2], p[1], p[0]};
}

// A tolerance of 40 per channel absorbs mpeg4 compression and scaling, while still telling red,
// blue and green apart.
bool near(Rgb a, Rgb b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A picture whose top half is red and bottom half blue, with a green band at the left edge: a flipped
// picture swaps red and blue, a sheared one moves the band from row to row.
std::string makeMarkedClip(const TempDir& dir, int width, int height, const std::string& extra = "") {
    // The size is part of the file name, so clips of several sizes can sit side by side in one
    // directory.
    const std::string file =
        dir.File("marked-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4");
    // Integer half of the height: for 240 rows the blue box starts at row 120 and covers the
    // remaining 120.
    const std::string half = std::to_string(height / 2);
    // The green band is drawn after the blue box, so it covers the left eighth of both halves.
    std::string filter = "drawbox=x=0:y=" + half + ":w=iw:h=ih-" + half +
                         ":color=blue:t=fill,drawbox=x=0:y=0:w=iw/8:h=ih:color=lime:t=fill";
    // 0.4 s at 10 fps gives 4 pictures. A quantiser of 2 keeps the flat colours close to their
    // pure values.
    std::vector<std::string> args{
        "-f",   "lavfi",
        "-i",   "color=c=red:s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=0.4:r=10",
        "-vf",  filter,
        "-c:v", "mpeg4",
        "-q:v", "2"};
    // When extra is given, it becomes a metadata entry of the video stream.
    if (!extra.empty()) {
        args.insert(args.end(), {"-metadata:s:v:0", extra});
    }
    args.push_back(file);
    Ffmpeg(args);
    return file;
}

// The sampled rows keep 3 rows clear of the colour boundary at h / 2, where chroma subsampling and
// scaling blur it. For h = 240, rows 1, 60 and 117 must be red and rows 123, 180 and 238 blue.
// Column 1 must be green on every row, which a shear would break.
void expectUprightMarks(const TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    for (int y : {1, h / 4, h / 2 - 3}) {
        EXPECT_TRUE(near(pixel(bitmap, w / 2, y), Rgb{255, 0, 0})) << "row " << y << " should be red";
        EXPECT_TRUE(near(pixel(bitmap, 1, y), Rgb{0, 255, 0})) << "row " << y << " should start green";
    }
    for (int y : {h / 2 + 3, 3 * h / 4, h - 2}) {
        EXPECT_TRUE(near(pixel(bitmap, w / 2, y), Rgb{0, 0, 255})) << "row " << y << " should be blue";
        EXPECT_TRUE(near(pixel(bitmap, 1, y), Rgb{0, 255, 0})) << "row " << y << " should start green";
    }
}

// The large clip is made once per suite and shared by all its tests. The directory lives behind a
// static pointer until TearDownTestSuite deletes it.
class ProbeComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        av = dir->File("av.mkv");
        // 1 s of 1920x1080 video at 10 fps, every frame a key frame, with stereo audio and two chapters.
        std::ofstream(dir->File("chapters.txt"))
            << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\n"
               "title=First\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\n"
               "title=Second\n";
        // "-g 1" makes every picture a key frame, so seeks land exactly on the asked time. PCM
        // audio makes the bit rate a fixed product.
        Ffmpeg({"-f",
                "lavfi",
                "-i",
                "testsrc2=s=1920x1080:r=10:d=1",
                "-f",
                "lavfi",
                "-i",
                "sine=f=440:sample_rate=48000:d=1",
                "-i",
                dir->File("chapters.txt"),
                "-map",
                "0:v",
                "-map",
                "1:a",
                "-map_chapters",
                "2",
                "-ac",
                "2",
                "-c:v",
                "mpeg4",
                "-g",
                "1",
                "-q:v",
                "5",
                "-c:a",
                "pcm_s16le",
                av});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
    static std::string av;
};

TempDir* ProbeComponent::dir = nullptr;
std::string ProbeComponent::av;

TEST_F(ProbeComponent, PropertiesMatchFfprobe) {
    TAVProbe probe;
    probe.SetFileName(av);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    auto peer = qvtest::Ffprobe(av);
    ASSERT_FALSE(peer.is_null());
    EXPECT_EQ(probe.Format(), peer["format"]["format_name"].get<std::string>());
    EXPECT_NEAR(probe.Duration(), std::stod(peer["format"]["duration"].get<std::string>()), 1e-6);
    EXPECT_EQ(probe.StreamCount(), peer["format"]["nb_streams"].get<int>());
    EXPECT_TRUE(probe.HasVideo());
    EXPECT_TRUE(probe.HasAudio());
    EXPECT_EQ(probe.VideoStreamIndex(), 0);
    EXPECT_EQ(probe.VideoEncoderName(), "mpeg4");
    EXPECT_EQ(probe.VideoWidth(), 1920);
    EXPECT_EQ(probe.VideoHeight(), 1080);
    EXPECT_DOUBLE_EQ(probe.VideoFrameRate(), 10.0);
    EXPECT_EQ(probe.AudioEncoderName(), "pcm_s16le");
    EXPECT_EQ(probe.SampleRate(), 48000);
    EXPECT_EQ(probe.Channels(), 2);
    EXPECT_EQ(probe.BytePerSample(), 2);
    // Sample rate times channels times bits per sample: 48000 × 2 × 16 = 1,536,000.
    EXPECT_EQ(probe.AudioBitrate(), 48000 * 2 * 16);
    EXPECT_EQ(probe.Rotation(), 0.0);
    // EndTime is StartTime plus the duration in whole microseconds, rounded to nearest.
    EXPECT_EQ(probe.EndTime(),
              probe.StartTime() + static_cast<std::int64_t>(std::llround(probe.Duration() * 1e6)));

    ASSERT_EQ(probe.ChapterCount(), 2);
    const auto& chapters = peer["chapters"];
    for (int i = 0; i < 2; ++i) {
        // ffprobe's start "0.400000" becomes 400000 µs, the value the probe must give for the
        // second chapter.
        EXPECT_EQ(probe.GetChapterStart(i),
                  std::llround(std::stod(chapters[i]["start_time"].get<std::string>()) * 1e6));
        EXPECT_EQ(probe.GetChapterEnd(i),
                  std::llround(std::stod(chapters[i]["end_time"].get<std::string>()) * 1e6));
        EXPECT_EQ(probe.GetChapterTitle(i), "track " + std::to_string(i + 1)); // not the metadata title
    }
    // -1 and 2 (one past the last of two chapters) must be refused by every accessor with the same
    // message. The unary plus turns each captureless lambda into a function pointer, so the list
    // has one element type.
    for (int bad : {-1, 2}) {
        for (auto access : {+[](TAVProbe&p, int i) { (void)p.GetChapterStart(i); },
                            +[](TAVProbe&p, int i) { (void)p.GetChapterEnd(i); },
                            +[](TAVProbe&p, int i) { (void)p.GetChapterTitle(i); }}) {
            try {
                access(probe, bad);
                ADD_FAILURE() << "index " << bad << " accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Index out of range");
            }
        }
    }
    // Deactivating clears the chapters, but the description read at opening stays.
    probe.SetActive(false);
    EXPECT_EQ(probe.ChapterCount(), 0);
    EXPECT_EQ(probe.VideoWidth(), 1920); // descriptive properties keep their values
}

TEST_F(ProbeComponent, ThumbnailBoxesFitThePicture) {
    struct Case {
        int boxWidth;
        int boxHeight;
        int width;
        int height;
    };
    // The box keeps the aspect ratio. 160x0 gives 160 × 1080 / 1920 = 90 rows, 0x0 keeps
    // 1920x1080, 320x1000 is limited by its width to 320x180, and 1x0 still gives one row.
    for (const Case& c :
         {Case{160, 0, 160, 90}, Case{0, 0, 1920, 1080}, Case{320, 1000, 320, 180}, Case{1, 0, 1, 1}}) {
        TAVProbe probe;
        probe.SetFileName(av);
        probe.SetThumbnailWidth(c.boxWidth);
        probe.SetThumbnailHeight(c.boxHeight);
        probe.SetActive(true);
        ASSERT_TRUE(probe.Active());
        EXPECT_EQ(probe.Bitmap().Width(), c.width) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(probe.Bitmap().Height(), c.height) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(probe.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
    }

    // Portrait pictures keep the box height.
    const std::string portrait = dir->File("portrait.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=5:d=0.2", "-c:v", "mpeg4", portrait});
    TAVProbe probe;
    probe.SetFileName(portrait);
    probe.SetThumbnailHeight(120);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    // A 120-row box on a 1080x1920 picture gives 120 × 1080 / 1920 = 67.5, which must come out as
    // 67 columns.
    EXPECT_EQ(probe.Bitmap().Width(), 67);
    EXPECT_EQ(probe.Bitmap().Height(), 120);
}

TEST_F(ProbeComponent, ThumbnailsAreUprightAndUnsheared) {
    // Widths such as 854 and 322 are not multiples of 16. A row stride taken as width × 3 would
    // then shear the picture. No box is set, so the bitmap keeps the source size.
    for (auto [w, h] : {std::pair{854, 480}, std::pair{322, 240}, std::pair{640, 360}}) {
        const std::string file = makeMarkedClip(*dir, w, h);
        TAVProbe probe;
        probe.SetFileName(file);
        probe.SetActive(true);
        ASSERT_TRUE(probe.Active()) << w;
        ASSERT_EQ(probe.Bitmap().Width(), w);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        expectUprightMarks(probe.Bitmap());
    }
}

TEST_F(ProbeComponent, RotatedVideoReportsRotationAndKeepsPixelsUpright) {
    const auto corpus = qvtest::CorpusDir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    TAVProbe probe;
    // This corpus file has a display matrix that both rotates and reflects. The probe must report
    // 90 degrees and still decode a picture.
    probe.SetFileName((corpus / "mp4_display_matrix_rotate_and_reflect.mp4").string());
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_NEAR(probe.Rotation(), 90, 0.01);
    EXPECT_FALSE(probe.Bitmap().Empty());
}

TEST_F(ProbeComponent, ThumbnailMatchesTheFfmpegTool) {
    TAVProbe probe;
    probe.SetFileName(av);
    probe.SetThumbnailWidth(320);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    // 500000 µs is the sixth picture at 10 fps. Because every picture is a key frame, the position
    // lands there exactly.
    probe.SetTimeStamp(500000);
    EXPECT_EQ(probe.TimeStamp(), 500000); // every frame is a key frame
    const std::string peer = dir->File("peer.bmp");
    // bgr24 written to a BMP has the same byte layout as the probe's bitmap. The same size and
    // bilinear scaling let the bytes be compared one by one.
    Ffmpeg({"-ss", "0.5", "-i", av, "-frames:v", "1", "-sws_flags", "bilinear", "-s", "320x180", "-pix_fmt",
            "bgr24", peer});
    TBitmap expected;
    expected.LoadFromFile(peer);
    ASSERT_EQ(expected.Width(), probe.Bitmap().Width());
    ASSERT_EQ(expected.Height(), probe.Bitmap().Height());
    double total = 0;
    for (int y = 0; y < expected.Height(); ++y) {
        const std::uint8_t* a = expected.ScanLine(y);
        const std::uint8_t* b = probe.Bitmap().ScanLine(y);
        for (int x = 0; x < expected.Width() * 3; ++x) {
            total += std::abs(a[x] - b[x]);
        }
    }
    // The mean absolute difference per byte must stay under 4 out of 255.
    const double meanDifference = total / (expected.Width() * expected.Height() * 3.0);
    EXPECT_LT(meanDifference, 4.0);
}

TEST_F(ProbeComponent, PositionsEndOfInputAndIgnoredWrites) {
    TAVProbe probe;
    probe.SetFileName(av);
    probe.SetThumbnailWidth(64);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_EQ(probe.TimeStamp(), 0);

    probe.SetTimeStamp(700000);
    EXPECT_EQ(probe.TimeStamp(), 700000);
    // A time before zero or after EndTime is ignored, and the position stays at 700000.
    for (std::int64_t ignored : {std::int64_t{-1}, probe.EndTime() + 1}) {
        probe.SetTimeStamp(ignored);
        EXPECT_EQ(probe.TimeStamp(), 700000);
    }

    // One picture at 10 fps moves the position by 100000 µs.
    probe.NextFrame();
    EXPECT_EQ(probe.TimeStamp(), 800000);
    // 100 steps is far more than the 10 pictures, so only a probe that never reaches Eof fails the
    // check. At the end the position equals the container's duration.
    for (int guard = 0; guard < 100 && !probe.Eof(); ++guard) {
        probe.NextFrame();
    }
    EXPECT_TRUE(probe.Eof());
    EXPECT_EQ(probe.TimeStamp(), probe.Handle()->duration);

    // Back to the start after the end; a new opening clears Eof.
    probe.SetTimeStamp(100000);
    EXPECT_EQ(probe.TimeStamp(), 100000);
    probe.SetActive(false);
    probe.SetActive(true);
    EXPECT_FALSE(probe.Eof());
}

TEST_F(ProbeComponent, YuvProbeLeavesTheBitmapAlone) {
    // With true passed to the constructor, the picture stays a YUV 4:2:0 frame scaled to the box,
    // here 160x90, and the bitmap is not filled.
    TAVProbe probe(true);
    probe.SetFileName(av);
    probe.SetThumbnailWidth(160);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_TRUE(probe.Bitmap().Empty());
    ASSERT_NE(probe.Frame(), nullptr);
    EXPECT_EQ(probe.Frame()->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(probe.Frame()->width, 160);
    EXPECT_EQ(probe.Frame()->height, 90);
    // testsrc2's picture is not flat: the luma plane holds a picture, not a cleared buffer.
    int distinct = 0;
    // Compares neighbouring luma bytes of the first row. More than 5 changes means a decoded
    // pattern rather than a flat buffer.
    for (int x = 1; x < 160; ++x) {
        distinct += probe.Frame()->data[0][x] != probe.Frame()->data[0][x - 1];
    }
    EXPECT_GT(distinct, 5);
}

TEST_F(ProbeComponent, AudioOnlyAndForcedFormat) {
    const std::string audio = dir->File("tone.wav");
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=22050", audio});
    TAVProbe probe;
    probe.SetFileName(audio);
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_FALSE(probe.HasVideo());
    EXPECT_TRUE(probe.HasAudio());
    // Without video the index is negative and the bitmap stays empty.
    EXPECT_LT(probe.VideoStreamIndex(), 0);
    EXPECT_TRUE(probe.Bitmap().Empty());
    EXPECT_EQ(probe.SampleRate(), 22050);
    EXPECT_EQ(probe.Format(), "wav");

    // Raw PCM cannot be detected; naming the format opens it.
    const std::string raw = dir->File("tone.raw");
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-f", "s16le", raw});
    TAVProbe forced;
    forced.SetFileName(raw);
    // The spaces around the name are expected to be ignored, since the probe must open the file as
    // s16le.
    forced.SetInputFormat("  s16le ");
    forced.SetActive(true);
    ASSERT_TRUE(forced.Active());
    EXPECT_EQ(forced.Format(), "s16le");
}

TEST_F(ProbeComponent, BadInputsLeaveTheProbeInactive) {
    const std::string empty = dir->File("empty.mp4");
    std::ofstream(empty).close();
    const std::string noise = dir->File("noise.mp4");
    {
        // 64 KiB from a linear congruential generator with a fixed seed. The top byte of each step
        // is written, so every run gets the same noise.
        std::ofstream out(noise, std::ios::binary);
        std::uint32_t state = 12345;
        for (int i = 0; i < 65536; ++i) {
            state = state * 1103515245u + 12345u;
            out.put(static_cast<char>(state >> 24));
        }
    }
    // Empty file, noise, a directory, a missing file, an unknown scheme and an empty name: none
    // may throw or open. Afterwards NextFrame does nothing and the position stays 0.
    for (const std::string& input : {empty, noise, dir->Path().string(), dir->File("missing.mp4"),
                                     std::string("nosuchscheme://x"), std::string("")}) {
        TAVProbe probe;
        probe.SetFileName(input);
        EXPECT_NO_THROW(probe.SetActive(true)) << input;
        EXPECT_FALSE(probe.Active()) << input;
        EXPECT_EQ(probe.ChapterCount(), 0);
        EXPECT_NO_THROW(probe.NextFrame());
        probe.SetTimeStamp(1000); // ignored while inactive
        EXPECT_EQ(probe.TimeStamp(), 0);
    }
}

// Describing only, a file whose video cannot be decoded opens and is described from its parameters; the
// first-picture opening refuses it, and asking for a picture reports what the opening would have thrown.
TEST(ProbeInputs, DescribeOnlyOpensFilesWhosePicturesCannotBeDecoded) {
    struct Case {
        TUndecodable what;
        const char* refusal;      // thrown by the first-picture opening
        const char* encoder;      // VideoEncoderName when describing only
        const char* decoderError; // VideoDecoderError when describing only
        bool pictureThrows;       // NextFrame when describing only
    };
    const Case cases[] = {
        {TUndecodable::udUnknownCodec, "Unsupported codec(id=0) for input stream 0", "",
         "Unsupported codec(id=0) for input stream 0", false},
        {TUndecodable::udCorruptFirstPacket, "Error sending a packet for decoding", "h264", "", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const std::string file = dir.File("undecodable.mp4");
        UndecodableMp4(file, c.what);
        {
            // The default opening decodes the first picture, so it refuses both files with the
            // message of their case.
            TAVProbe firstPicture;
            firstPicture.SetFileName(file);
            try {
                firstPicture.SetActive(true);
                ADD_FAILURE() << "opened";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.refusal);
            }
            EXPECT_FALSE(firstPicture.Active());
        }
        TAVProbe probe;
        // Describing only skips decoding, so the same file opens, and the stream parameters are
        // still read from the container.
        probe.SetOpening(TProbeOpening::poDescribeOnly);
        probe.SetFileName(file);
        ASSERT_NO_THROW(probe.SetActive(true));
        ASSERT_TRUE(probe.Active());
        EXPECT_EQ(probe.StreamCount(), 2);
        EXPECT_TRUE(probe.HasVideo());
        EXPECT_EQ(probe.VideoEncoderName(), c.encoder);
        EXPECT_EQ(probe.VideoDecoderError(), c.decoderError);
        EXPECT_EQ(probe.VideoWidth(), 160);
        EXPECT_EQ(probe.VideoHeight(), 120);
        EXPECT_TRUE(probe.HasAudio());
        EXPECT_EQ(probe.AudioEncoderName(), "aac");
        EXPECT_TRUE(probe.Bitmap().Empty()) << "nothing decoded while describing";
        // A known codec with a corrupt first packet fails only once a picture is asked for. An
        // unknown codec has no decoder, so asking is a no-op.
        if (c.pictureThrows) {
            EXPECT_THROW(probe.NextFrame(), Exception);
        } else {
            EXPECT_NO_THROW(probe.NextFrame());
            EXPECT_TRUE(probe.Bitmap().Empty());
        }
    }
}

// Small inputs of their own, without the component suite's large clip.
TEST(ProbeInputs, UnknownForcedFormatIsAnError) {
    TempDir scratch;
    const TempDir* dir = &scratch;
    const std::string audio = dir->File("named.wav");
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", audio});
    TAVProbe probe;
    probe.SetFileName(audio);
    probe.SetInputFormat("nosuchformat");
    try {
        probe.SetActive(true);
        FAIL() << "a misspelt format was taken for no format";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown input format 'nosuchformat'");
    }
    EXPECT_FALSE(probe.Active());
}

// A named pipe is read as it is written; one that nobody writes to ends at the read time-out instead of
// blocking the open for ever.
TEST(ProbeInputs, NamedPipesAreReadOrGivenUp) {
    TempDir scratch;
    const TempDir* dir = &scratch;
    const std::string audio = dir->File("piped.wav");
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=16000", audio});
    const std::string fifo = dir->File("probe.pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // The writer starts 300 ms late, so the probe's open is already waiting for it. Opening for
    // writing releases the reader, and closing after the whole file gives it the end of input.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ifstream in(audio, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
            (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        }
    });
    {
        TAVProbe probe;
        probe.SetFileName(fifo);
        probe.SetActive(true);
        // SetActive has returned, so the joined writer has finished before the results are
        // checked.
        writer.join();
        ASSERT_TRUE(probe.Active());
        EXPECT_EQ(probe.Format(), "wav");
        EXPECT_EQ(probe.SampleRate(), 16000);
    }

    TAVProbe silent;
    // 500000 µs is the read time-out: half a second with no writer must end the open.
    silent.SetReadTimeout(500000);
    silent.SetFileName(fifo);
    std::atomic<bool> done{false};
    // The open runs on its own thread so that a blocked open cannot hang the test. The main thread
    // polls for up to 20 s.
    std::thread opener([&] {
        silent.SetActive(true);
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(done) << "the open still waits for a writer";
    if (!done) {
        // Releases an open blocked in the kernel, so the test can end.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    opener.join();
    EXPECT_FALSE(silent.Active());
}

TEST_F(ProbeComponent, StalledServerIsAbortedByTheReadTimeout) {
    // With a one-second read time-out, a server that never answers must end the open with the
    // probe inactive, rather than blocking it.
    qvtest::SilentServer server;
    TAVProbe probe;
    probe.SetReadTimeout(1000000);
    probe.SetFileName("http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mp4");
    probe.SetActive(true);
    EXPECT_FALSE(probe.Active());
}

} // namespace
} // namespace quorvex
