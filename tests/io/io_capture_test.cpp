// The bmpcap input format, the capture lock and the device lists.
#include "IoTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "io/BitmapCap.h"
#include "io/DeviceList.h"
#include "platform/TBitmap.h"
#include "platform/TStringList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvex {

namespace {

// Deleter so that each opened capture input is closed through qv_close_input, even when an
// assertion leaves the test early.
struct InputCloser {
    void operator()(AVFormatContext* ctx) const { qv_close_input(&ctx); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens the url with the bmpcap demuxer and hands whatever context qv_open_input left to out, also
// on failure, so out is reset by every call.
int OpenCapture(InputPtr& out, const std::string& url) {
    const AVInputFormat* fmt = av_find_input_format("bmpcap");
    if (!fmt) {
        // Without a registered bmpcap demuxer the caller gets an error code instead of a null
        // format passed to the open.
        return AVERROR_DEMUXER_NOT_FOUND;
    }
    AVFormatContext* ctx = nullptr;
    int ret = qv_open_input(&ctx, url.c_str(), fmt, nullptr);
    out.reset(ctx);
    return ret;
}

} // namespace

TEST(IoBitmapCapture, StreamParametersAndPackets) {
    LoadLibs();
    TBitmap bmp;
    // 32 bits at 320x240 give packets of 320 * 240 * 4 = 307200 bytes.
    bmp.SetPixelFormat(TPixelFormat::pf32bit);
    bmp.SetSize(320, 240);
    bmp.FillColor(0x102030);
    InputPtr in;
    ASSERT_EQ(OpenCapture(in, BitmapCaptureUrl(bmp)), 0);
    ASSERT_EQ(in->nb_streams, 1u);
    const AVStream* st = in->streams[0];
    EXPECT_EQ(st->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(st->codecpar->width, 320);
    EXPECT_EQ(st->codecpar->height, 240);
    EXPECT_EQ(st->codecpar->bits_per_coded_sample, 32);
    EXPECT_EQ(st->avg_frame_rate.num, 30000);
    EXPECT_EQ(st->avg_frame_rate.den, 1001);
    EXPECT_EQ(st->time_base.num, 1);
    EXPECT_EQ(st->time_base.den, 1000000);
    // Nine bytes: the eight letters of "BottomUp" and the terminating zero.
    ASSERT_EQ(st->codecpar->extradata_size, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(st->codecpar->extradata)), "BottomUp");

    AVPacket* pkt = av_packet_alloc();
    ASSERT_GE(av_read_frame(in.get(), pkt), 0);
    EXPECT_EQ(pkt->size, 320 * 240 * 4);
    // The first 16 bytes match the bitmap's bits, so the packet carries the pixel memory.
    EXPECT_EQ(0, std::memcmp(pkt->data, bmp.Bits(), 16));
    std::int64_t first = pkt->pts;
    av_packet_unref(pkt);
    // The repaint happens under the capture lock, and the next packet shows it with a later pts.
    LockBmpCapture();
    bmp.FillColor(0xffffff);
    UnlockBmpCapture();
    ASSERT_GE(av_read_frame(in.get(), pkt), 0);
    EXPECT_EQ(pkt->size, 320 * 240 * 4);
    EXPECT_GT(pkt->pts, first);
    EXPECT_EQ(pkt->data[0], 0xff);
    av_packet_free(&pkt);
}

TEST(IoBitmapCapture, LockDelaysTheNextPacket) {
    LoadLibs();
    TBitmap bmp;
    bmp.SetSize(16, 16);
    InputPtr in;
    ASSERT_EQ(OpenCapture(in, BitmapCaptureUrl(bmp)), 0);
    std::atomic<bool> read{false};
    // The lock is taken before the reader starts, so the read must still be waiting 50 ms later
    // and can finish only after the unlock.
    LockBmpCapture();
    std::thread reader([&] {
        AVPacket* pkt = av_packet_alloc();
        av_read_frame(in.get(), pkt);
        av_packet_free(&pkt);
        read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(read.load());
    UnlockBmpCapture();
    reader.join();
    EXPECT_TRUE(read.load());
}

TEST(IoBitmapCapture, BadBitmapsFailTheOpen) {
    LoadLibs();
    TBitmap ddb;
    ddb.SetSize(8, 8);
    // A DDB handle makes the open fail with AVERROR(EINTR).
    ddb.SetHandleType(TBitmapHandleType::bmDDB);
    InputPtr in;
    EXPECT_EQ(OpenCapture(in, BitmapCaptureUrl(ddb)), AVERROR(EINTR));
    // Text that is not a number and the number 4096, which names no bitmap, both fail the open.
    EXPECT_LT(OpenCapture(in, "not a number"), 0);
    EXPECT_LT(OpenCapture(in, "4096"), 0);
    std::string stale;
    {
        TBitmap gone;
        gone.SetSize(8, 8);
        stale = BitmapCaptureUrl(gone);
    }
    TBitmap empty;
    // The destroyed bitmap's URL is tried only when it differs from a live bitmap's, since a new
    // bitmap can get the same URL.
    if (stale != BitmapCaptureUrl(empty)) {
        EXPECT_LT(OpenCapture(in, stale), 0);
    }
    EXPECT_LT(OpenCapture(in, BitmapCaptureUrl(empty)), 0);
    // After the failed opens, out holds no context.
    EXPECT_FALSE(in);
}

TEST(IoDeviceList, NamesByMediaType) {
    enum AVMediaType video[] = {AVMEDIA_TYPE_VIDEO};
    enum AVMediaType audio[] = {AVMEDIA_TYPE_AUDIO};
    char cam[] = "/dev/video0", camDesc[] = "Camera";
    char mic[] = "hw:1,0", micDesc[] = "Mic";
    char any[] = "default", anyDesc[] = "Default";
    AVDeviceInfo d1{cam, camDesc, video, 1};
    AVDeviceInfo d2{mic, micDesc, audio, 1};
    AVDeviceInfo d3{any, anyDesc, nullptr, 0};
    AVDeviceInfo* all[] = {&d1, &d2, &d3};
    AVDeviceInfoList list{all, 3, 0};
    // d3 has no media types and is listed under both video and audio; a null list gives an empty
    // result.
    EXPECT_EQ(CaptureDeviceNames(&list, AVMEDIA_TYPE_VIDEO),
              (std::vector<std::string>{"/dev/video0", "default"}));
    EXPECT_EQ(CaptureDeviceNames(&list, AVMEDIA_TYPE_AUDIO), (std::vector<std::string>{"hw:1,0", "default"}));
    EXPECT_TRUE(CaptureDeviceNames(nullptr, AVMEDIA_TYPE_AUDIO).empty());
}

// On this machine: whatever the system has, the call returns without throwing and the list names only
// devices of the returned format; without V4L2 devices the video list is empty.
TEST(IoDeviceList, SystemListsDoNotThrow) {
    TStringList list;
    // The stale entry must be gone after the call, so the call has to clear the list first.
    list.Add("stale entry");
    std::string format = GetCaptureDevices(list, true);
    // An empty format string comes with an empty list; otherwise the format must be v4l2.
    EXPECT_TRUE(format.empty() ? list.Count() == 0 : format == "v4l2");
    if (!std::filesystem::exists("/dev/video0")) {
        EXPECT_EQ(list.Count(), 0);
    }
    TStringList audio;
    audio.Add("stale entry");
    EXPECT_NO_THROW(GetDirectShowDevices(audio, false));
    for (int i = 0; i < audio.Count(); ++i) {
        EXPECT_NE(audio[i], "stale entry");
    }
}

} // namespace quorvex
