// Time texts, rotation, delimited text, colours, pixel buffers and the local FFmpeg helpers.
#include "binding/AVHelpers.h"
#include "binding/TAVBitmap.h"
#include "binding/TAVRational.h"
#include "binding/avlib.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "platform/TStringList.h"

#include "TestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/common.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qv = quorvex;

TEST(BindingHelpers, TimeStrings) {
    struct Case {
        double seconds;
        bool shortForm;
        const char* expected;
    };
    for (const Case& c :
         {Case{1.5, false, "00:00:01.500"}, Case{1.05, false, "00:00:01.50"},
          Case{3600, false, "01:00:00.00"}, Case{3600, true, "01:00:00"}, Case{59.999, true, "0:59"},
          Case{65, true, "1:5"}, Case{3723.25, true, "01:02:03"}, Case{0, true, "0:0"}}) {
        EXPECT_EQ(qv::GetTimeString(c.seconds, c.shortForm), c.expected) << c.seconds << " " << c.shortForm;
    }
    // The integer overload writes hours, minutes and seconds without padding: 3723 s is 1 h, 2 min
    // and 3 s, so it gives "1:2:3".
    EXPECT_EQ(qv::GetTimeString(std::int64_t{3723}), "1:2:3");
    EXPECT_EQ(qv::GetTimeString(std::int64_t{59}), "0:0:59");
}

// ClockText always pads hours, minutes and seconds to two digits and rounds to the chosen
// precision. Any input that is negative, not finite, the no-time-stamp value (also when divided
// down to seconds) or too large to be a real length gives UnknownClockText.
TEST(BindingHelpers, ClockTexts) {
    struct Case {
        double seconds;
        qv::TClockDigits digits;
        const char* expected;
    };
    // This is the expected text for every input that has no clock reading.
    const char* unknown = qv::UnknownClockText;
    for (const Case& c : {
             // Rounding can carry into a higher field. With cdSeconds, 59.999 rounds to 60 s and
             // prints "00:01:00". At 360000 s, which is 100 h, the hours field grows to three
             // digits.
             Case{0, qv::cdMilliseconds, "00:00:00.000"},
             Case{0, qv::cdSeconds, "00:00:00"},
             Case{20.023, qv::cdMilliseconds, "00:00:20.023"}, // milliseconds below 100 keep their zeros
             Case{1.05, qv::cdMilliseconds, "00:00:01.050"},
             Case{20.023, qv::cdSeconds, "00:00:20"},
             Case{59.999, qv::cdMilliseconds, "00:00:59.999"},
             Case{59.999, qv::cdSeconds, "00:01:00"},
             Case{59.9996, qv::cdMilliseconds, "00:01:00.000"}, // the rounding carries into the minutes
             Case{3600, qv::cdMilliseconds, "01:00:00.000"},
             Case{3723.25, qv::cdSeconds, "01:02:03"},
             Case{360000, qv::cdSeconds, "100:00:00"},
             Case{-1.5, qv::cdMilliseconds, unknown},
             Case{static_cast<double>(AV_NOPTS_VALUE), qv::cdSeconds, unknown},
             // A player's length of a source without one: no time stamp, in seconds.
             Case{static_cast<double>(AV_NOPTS_VALUE) / 1000000.0, qv::cdMilliseconds, unknown},
             Case{static_cast<double>(INT64_MAX) / 1000000.0, qv::cdMilliseconds, unknown},
             Case{NAN, qv::cdMilliseconds, unknown},
             Case{INFINITY, qv::cdSeconds, unknown},
         }) {
        // The value and precision are streamed into the failure message so a failing row can be
        // identified.
        EXPECT_EQ(qv::ClockText(c.seconds, c.digits), c.expected) << c.seconds << " " << c.digits;
    }
}

// GetRotation returns a clockwise angle. It reads the frame's display matrix first and falls back
// to the stream's matrix only when the frame has none.
TEST(BindingHelpers, RotationFromFrameThenStream) {
    qv::LoadLibs();
    // A frame whose display matrix rotates the picture counter-clockwise by the given angle.
    auto withMatrix = [](double counterClockwise) {
        AVFrame* frame = av_frame_alloc();
        // A display matrix is nine 32-bit integers, a 3x3 matrix as libavutil lays it out.
        AVFrameSideData* sd = av_frame_new_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        auto* matrix = reinterpret_cast<int32_t*>(sd->data);
        // av_display_rotation_set takes a clockwise angle, so the counter-clockwise angle is
        // negated. The next check reads it back with std::remainder, so values 360 degrees apart,
        // such as 270 and -90, count as equal.
        av_display_rotation_set(matrix, -counterClockwise);
        EXPECT_NEAR(std::remainder(av_display_rotation_get(matrix) - counterClockwise, 360.0), 0, 0.01);
        return frame;
    };
    struct Case {
        double counterClockwise;
        double clockwise;
    };
    // The clockwise result is the negated angle, wrapped into the positive range for most angles:
    // 90 gives 270 and 0.95 gives 359.05. A counter-clockwise 0.5 still comes back as -0.5.
    for (const Case& c : {Case{90, 270}, Case{-90, 90}, Case{180, 180}, Case{-0.5, 0.5}, Case{0.5, -0.5},
                          Case{0.95, 359.05}, Case{0, 0}}) {
        AVFrame* frame = withMatrix(c.counterClockwise);
        EXPECT_NEAR(qv::GetRotation(frame, nullptr), c.clockwise, 0.01) << c.counterClockwise;
        av_frame_free(&frame);
    }
    // A null frame and a null stream together give no rotation.
    EXPECT_EQ(qv::GetRotation(nullptr, nullptr), 0.0);

    // A matrix without a defined angle counts as no rotation.
    AVFrame* degenerate = av_frame_alloc();
    AVFrameSideData* sd =
        av_frame_new_side_data(degenerate, AV_FRAME_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    // An all-zero matrix has no scale, so no angle can be read from it.
    std::memset(sd->data, 0, sd->size);
    EXPECT_EQ(qv::GetRotation(degenerate, nullptr), 0.0);
    av_frame_free(&degenerate);

    // Without frame data the stream's matrix decides.
    const auto corpus = qvtest::CorpusDir();
    // The stream check needs a media file from the corpus folder, so it is skipped when that
    // folder is not configured.
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    const std::string file = (corpus / "mp4_display_matrix_rotate_and_reflect.mp4").string();
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(avformat_open_input(&ctx, file.c_str(), nullptr, nullptr), 0);
    AVFrame* empty = av_frame_alloc();
    // The frame has no side data, so only streams[0]'s matrix can produce the 90 degrees.
    EXPECT_NEAR(qv::GetRotation(empty, ctx->streams[0]), 90, 0.01);
    av_frame_free(&empty);
    avformat_close_input(&ctx);
}

// Split treats quoted runs as one item, and a doubled quote inside quotes becomes one literal
// quote. In strict mode, empty items between or after delimiters are kept. The non-strict row
// shows blanks around items being trimmed away.
TEST(BindingHelpers, SplitDelimitedText) {
    struct Case {
        char delimiter;
        const char* text;
        bool strict;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {' ', "a \"b c\" d", true, {"a", "b c", "d"}},
        {' ', "a  b", true, {"a", "", "b"}},
        {',', "a,", true, {"a", ""}},
        {',', " x , y ", false, {"x", "y"}},
        {' ', "-i \"my \"\"clip\"\".mp4\" -y", true, {"-i", "my \"clip\".mp4", "-y"}},
        {',', "", true, {}},
    };
    for (const Case& c : cases) {
        qv::TStringList list;
        // The list starts with an entry, so each expected result also proves that Split clears the
        // list before filling it.
        list.Add("left over");
        qv::Split(c.delimiter, c.text, list, c.strict);
        std::vector<std::string> items;
        for (int i = 0; i < list.Count(); ++i) {
            items.push_back(list[i]);
        }
        EXPECT_EQ(items, c.items) << c.text;
    }
}

TEST(BindingHelpers, Colours) {
    // The first and third bytes swap places and the top byte is dropped: 0x00112233 becomes
    // 0x00332211, and 0xFF0000FF becomes 0x00FF0000.
    EXPECT_EQ(qv::VclColor2CColor(0x00112233u), 0x00332211u);
    EXPECT_EQ(qv::VclColor2CColor(0xFF0000FFu), 0x00FF0000u);
}

// Each local rational operation must give the same numerator and denominator as libavutil's
// function. The pair built on INT_MAX pushes the intermediate products past 32 bits.
TEST(BindingHelpers, RationalArithmeticMatchesFfmpeg) {
    qv::LoadLibs();
    const std::pair<AVRational, AVRational> pairs[] = {{{1, 3}, {1, 6}},
                                                       {{-2, 5}, {7, 3}},
                                                       {{1001, 30000}, {1, 25}},
                                                       {{INT_MAX, 2}, {INT_MAX, 3}},
                                                       {{0, 1}, {5, 7}}};
    auto same = [](qv::TAVRational a, AVRational b) { return a.num == b.num && a.den == b.den; };
    for (auto [a, b] : pairs) {
        qv::TAVRational qa{a.num, a.den};
        qv::TAVRational qb{b.num, b.den};
        EXPECT_TRUE(same(qv::av_add_q(qa, qb), av_add_q(a, b)));
        EXPECT_TRUE(same(qv::av_sub_q(qa, qb), av_sub_q(a, b)));
        EXPECT_TRUE(same(qv::av_mul_q(qa, qb), av_mul_q(a, b)));
        EXPECT_TRUE(same(qv::av_div_q(qa, qb), av_div_q(a, b)));
        EXPECT_EQ(qv::av_cmp_q(qa, qb), av_cmp_q(a, b));
        EXPECT_DOUBLE_EQ(qv::av_q2d(qa), av_q2d(a));
    }
    // Zero denominators, including 0/0, must compare exactly as av_cmp_q compares them.
    for (const auto& [a, b] : {std::pair<AVRational, AVRational>{{1, 0}, {-1, 0}},
                               {{1, 0}, {1, 0}},
                               {{0, 0}, {1, 2}},
                               {{-1, 0}, {3, 1}}}) {
        const qv::TAVRational qa{a.num, a.den};
        const qv::TAVRational qb{b.num, b.den};
        EXPECT_EQ(qv::av_cmp_q(qa, qb), av_cmp_q(a, b));
    }
    // av_d2q approximates a double with numerator and denominator bounded by 100000. The local
    // version must pick the same fraction, even for tiny and non-terminating values.
    for (double d : {0.5, 29.97, 1.0 / 3, -2.25, 1e-9, 123456.789}) {
        EXPECT_TRUE(same(qv::av_d2q(d, 100000), av_d2q(d, 100000))) << d;
    }
}

TEST(BindingHelpers, PixelBufferCopiesAndChecks) {
    const int w = 3;
    const int h = 2;
    // The buffer holds 4 bytes per pixel, 3 x 2 x 4 = 24 bytes. Each byte gets a different value
    // (1, 8, 15, ... up to 162), so a misplaced row or byte would show.
    std::vector<std::uint8_t> pixels(w * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    qv::TAVBitmap view(pixels.data(), w, h);

    qv::TBitmap bitmap;
    bitmap.SetPixelFormat(qv::TPixelFormat::pf24bit);
    bitmap.SetSize(10, 10);
    view.CopyDataToBitmap(bitmap); // adapts format and size
    EXPECT_EQ(bitmap.PixelFormat(), qv::TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.Width(), w);
    EXPECT_EQ(bitmap.Height(), h);
    // The buffer's first row is the picture's bottom row.
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(h - 1), pixels.data(), w * 4), 0);
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(0), pixels.data() + w * 4, w * 4), 0);

    std::vector<std::uint8_t> back(pixels.size());
    // Copying back flips the rows again, so the buffer regains its original byte order.
    qv::TAVBitmap(back.data(), w, h).CopyDataFromBitmap(bitmap);
    EXPECT_EQ(back, pixels);

    struct Case {
        qv::TPixelFormat format;
        int width;
        int height;
        const char* message;
    };
    // The rows fix the order of the checks. Pixel format is tested before size, even when the
    // width is also wrong, and width is tested before height.
    for (const Case& c : {Case{qv::TPixelFormat::pf24bit, w, h, "Bitmap Pixel Format must be 32Bit"},
                          Case{qv::TPixelFormat::pf24bit, w + 1, h, "Bitmap Pixel Format must be 32Bit"},
                          Case{qv::TPixelFormat::pf32bit, w + 1, h + 1, "Bitmap Width incorrect"},
                          Case{qv::TPixelFormat::pf32bit, w, h + 1, "Bitmap Height incorrect"}}) {
        qv::TBitmap wrong;
        wrong.SetPixelFormat(c.format);
        wrong.SetSize(c.width, c.height);
        // The 0xAB fill shows that a rejected copy writes nothing into the buffer.
        std::vector<std::uint8_t> untouched(pixels.size(), 0xAB);
        try {
            qv::TAVBitmap(untouched.data(), w, h).CopyDataFromBitmap(wrong);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const qv::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(pixels.size(), 0xAB));
    }
}
