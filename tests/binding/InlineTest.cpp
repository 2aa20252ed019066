// The local versions of FFmpeg's inline helpers, in a unit without FFmpeg's headers (whose macros of the
// same names would take over).
#include "binding/FFInline.h"
#include "binding/TAVRational.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <tuple>

namespace qv = quorvex;

TEST(BindingInline, TagsErrorsClipsAndMedians) {
    // MKTAG and MAKEFOURCC put the first character in the lowest byte ('a' = 0x61 ends up last in
    // the hex number). MKBETAG puts it in the highest byte.
    EXPECT_EQ(qv::MKTAG('a', 'b', 'c', 'd'), 0x64636261);
    EXPECT_EQ(qv::MAKEFOURCC('a', 'b', 'c', 'd'), 0x64636261);
    EXPECT_EQ(qv::MKBETAG('a', 'b', 'c', 'd'), 0x61626364);
    EXPECT_EQ(qv::QV_AVERROR_EOF, -0x20464f45); // -MKTAG('E','O','F',' ')
    EXPECT_EQ(qv::AVERROR(ENOMEM), -ENOMEM);
    EXPECT_EQ(qv::AVUNERROR(-EAGAIN), EAGAIN);
    // FFALIGN rounds up to the next multiple of the alignment: 13 becomes 16, 16 stays 16 and 0
    // stays 0.
    EXPECT_EQ(qv::FFALIGN(13, 8), 16);
    EXPECT_EQ(qv::FFALIGN(16, 8), 16);
    EXPECT_EQ(qv::FFALIGN(0, 32), 0);
    // mid_pred returns the middle value of three in any order, including when two of them are
    // equal.
    for (auto [a, b, c, median] : {std::tuple{1, 2, 3, 2}, std::tuple{3, 1, 2, 2}, std::tuple{2, 3, 1, 2},
                                   std::tuple{5, 5, 1, 5}, std::tuple{-4, 9, 0, 0}}) {
        EXPECT_EQ(qv::mid_pred(a, b, c), median) << a << " " << b << " " << c;
    }
    EXPECT_EQ(qv::av_clip(7, 0, 5), 5);
    EXPECT_EQ(qv::av_clip(-7, 0, 5), 0);
    EXPECT_EQ(qv::av_clip_uint8(300), 255);
    EXPECT_EQ(qv::av_clip_uint8(-3), 0);
    EXPECT_EQ(qv::av_clip_int16(40000), 32767);
    EXPECT_EQ(qv::av_clip_int16(-40000), -32768);
    EXPECT_EQ(qv::av_clip_int32(-(1LL << 40)), INT32_MIN);
    // FFSIGN counts zero as negative.
    EXPECT_EQ(qv::FFSIGN(0), -1);
    EXPECT_EQ(qv::FFSIGN(3), 1);
    EXPECT_EQ(qv::FFMIN3(4, -2, 9), -2);
    EXPECT_EQ(qv::FFMAX3(4, -2, 9), 9);
    // fix scales by 1024, so 0.5 becomes 512.
    EXPECT_EQ(qv::fix(0.5), 512);
    EXPECT_EQ(qv::fix(1.0), 1024);
    // sar shifts arithmetically and keeps the sign: -8 shifted by 1 gives -4.
    EXPECT_EQ(qv::sar(-8, 1), -4);
    EXPECT_EQ(qv::AV_TIME_BASE_Q.num, 1);
    EXPECT_EQ(qv::AV_TIME_BASE_Q.den, 1000000);
    EXPECT_EQ(qv::av_inv_q(qv::NewAVRational(2, 5)).num, 5);
}
