// The live muxer: queue limits, hand-over of payloads, the "live" output format's packet writer, and the
// producer/consumer hand-shake under stop, clear and deactivation.
#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "live/LiveMuxer.h"
#include "live/TLiveMuxer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quorvex {
namespace {

class LiveMuxerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibs(); }

    // A packet owning size bytes of data (the first bytes given by head, the rest 0x55).
    static AVPacket* Packet(int size, std::vector<std::uint8_t> head = {}, std::int64_t pts = 0) {
        AVPacket* p = av_packet_alloc();
        EXPECT_EQ(av_new_packet(p, size), 0);
        if (size > 0) {
            std::memset(p->data, 0x55, static_cast<std::size_t>(size));
        }
        if (!head.empty() && size > 0) {
            std::memcpy(p->data, head.data(),
                        std::min<std::size_t>(head.size(), static_cast<std::size_t>(size)));
        }
        p->pts = pts;
        return p;
    }

    struct Frame {
        AVPacket* pkt = nullptr;
        std::uint8_t* data = nullptr;
        std::uint32_t size = 12345;
        std::int64_t pts = -1;
        std::int32_t duration = -1;
    };

    static Frame Get(TLiveMuxer& m, bool video) {
        Frame f;
        m.GetFrame(video, &f.pkt, &f.data, &f.size, &f.pts, &f.duration);
        return f;
    }

    void TearDown() override {
        for (AVPacket*& p : FOwned) {
            av_packet_free(&p);
        }
    }

    AVPacket* Own(AVPacket* p) {
        FOwned.push_back(p);
        return p;
    }

    std::vector<AVPacket*> FOwned;
};

TEST_F(LiveMuxerTest, PayloadHandedOnWithoutTheStartCode) {
    struct Case {
        const char* name;
        bool video;
        int size;
        std::vector<std::uint8_t> head;
        std::uint32_t skip;
    };
    const Case cases[] = {
        {"video, 4-byte start code", true, 1000, {0, 0, 0, 1, 0x65}, 4},
        {"video, 3-byte start code", true, 1000, {0, 0, 1, 0x65}, 3},
        {"video, no start code", true, 50, {0x65, 1, 2}, 0},
        {"video, 2 bytes", true, 2, {0, 0}, 0},
        {"video, exactly a start code", true, 4, {0, 0, 0, 1}, 4},
        {"video, 3 bytes of start code", true, 3, {0, 0, 1}, 3},
        {"audio keeps everything", false, 4096, {0, 0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLiveMuxer m;
        AVPacket* p = Own(Packet(c.size, c.head, 42));
        p->duration = 7;
        m.AddPacket(c.video, p);
        Frame f = Get(m, c.video);
        ASSERT_NE(f.pkt, nullptr);
        EXPECT_EQ(f.size, static_cast<std::uint32_t>(c.size) - c.skip);
        EXPECT_EQ(f.data, f.pkt->data + c.skip);
        EXPECT_EQ(f.pts, 42);
        EXPECT_EQ(f.duration, 7);
        // The queued packet shares the payload by reference, it is not a copy.
        EXPECT_EQ(f.pkt->buf->buffer, p->buf->buffer);
        // Until it is released the same packet comes back.
        EXPECT_EQ(Get(m, c.video).pkt, f.pkt);
        m.ReleasePkt(c.video, f.pkt);
        EXPECT_EQ(c.video ? m.VideoCount() : m.AudioCount(), 0);
    }
}

TEST_F(LiveMuxerTest, InactiveMuxerTakesNothingAndDoesNotWait) {
    TLiveMuxer m;
    int frames = 0;
    m.SetOnFrame([&](TLiveMuxer*, bool, AVPacket*) { ++frames; });
    m.SetActive(false);
    m.AddPacket(true, Own(Packet(100)));
    EXPECT_EQ(m.VideoCount(), 0);
    EXPECT_EQ(frames, 0);
    Frame f = Get(m, true);
    EXPECT_EQ(f.pkt, nullptr);
    EXPECT_EQ(f.size, 12345u) << "out-values stay untouched without a packet";
}

TEST_F(LiveMuxerTest, FullQueueBlocksUntilReleaseClearOrDeactivation) {
    enum class Wake { Release, Clear, Deactivate };
    for (Wake wake : {Wake::Release, Wake::Clear, Wake::Deactivate}) {
        SCOPED_TRACE(static_cast<int>(wake));
        TLiveMuxer m;
        EXPECT_EQ(m.MaxVideoPacket(), 30);
        EXPECT_EQ(m.MaxAudioPacket(), 300);
        for (int i = 0; i < 30; ++i) {
            m.AddPacket(true, Own(Packet(10, {}, i)));
        }
        // Audio has its own queue.
        m.AddPacket(false, Own(Packet(10)));
        AVPacket* extra = Own(Packet(10, {}, 99));
        auto producer = std::async(std::launch::async, [&] { m.AddPacket(true, extra); });
        EXPECT_EQ(producer.wait_for(100ms), std::future_status::timeout);
        if (wake == Wake::Release) {
            Frame f = Get(m, true);
            m.ReleasePkt(true, f.pkt);
        } else if (wake == Wake::Clear) {
            m.Clear();
        } else {
            m.SetActive(false);
        }
        ASSERT_EQ(producer.wait_for(5s), std::future_status::ready);
        switch (wake) {
        case Wake::Release:
            EXPECT_EQ(m.VideoCount(), 30);
            break;
        case Wake::Clear:
            EXPECT_EQ(m.VideoCount(), 1);
            EXPECT_EQ(Get(m, true).pts, 99);
            break;
        case Wake::Deactivate:
            EXPECT_EQ(m.VideoCount(), 30) << "deactivation drops the waiting packet";
            break;
        }
    }
}

TEST_F(LiveMuxerTest, ConsumerWaitingOnAnEmptyQueueIsWokenByAPacketOrDeactivation) {
    TLiveMuxer m;
    auto consumer = std::async(std::launch::async, [&] { return Get(m, false); });
    EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
    m.AddPacket(false, Own(Packet(8, {}, 5)));
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    Frame f = consumer.get();
    ASSERT_NE(f.pkt, nullptr);
    m.ReleasePkt(false, f.pkt);

    auto idle = std::async(std::launch::async, [&] { return Get(m, true); });
    EXPECT_EQ(idle.wait_for(50ms), std::future_status::timeout);
    m.SetActive(false);
    ASSERT_EQ(idle.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(idle.get().pkt, nullptr);
}

TEST_F(LiveMuxerTest, OnFrameMayTakeAndReleaseOnTheSameThread) {
    TLiveMuxer m;
    int released = 0;
    m.SetOnFrame([&](TLiveMuxer* sender, bool video, AVPacket* original) {
        Frame f = Get(*sender, video);
        ASSERT_NE(f.pkt, nullptr);
        EXPECT_NE(f.pkt, original) << "the handler sees the engine's packet, the queue holds a clone";
        sender->ReleasePkt(video, f.pkt);
        ++released;
    });
    for (int i = 0; i < 100; ++i) {
        m.AddPacket(i % 2 == 0, Own(Packet(16, {0, 0, 0, 1})));
    }
    EXPECT_EQ(released, 100);
    EXPECT_EQ(m.VideoCount() + m.AudioCount(), 0);
}

TEST_F(LiveMuxerTest, PacketWriterRescalesToMicrosecondsAndFiltersStreamKinds) {
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(qv_alloc_output_context(&ctx, nullptr, "live", "record.mp4"), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->oformat->name, "live");
    EXPECT_EQ(ctx->oformat->flags, AVFMT_NOFILE | AVFMT_NOTIMESTAMPS | AVFMT_VARIABLE_FPS);
    struct Kind {
        AVMediaType type;
        AVRational tb;
    };
    const Kind kinds[] = {{AVMEDIA_TYPE_VIDEO, {1, 90000}},
                          {AVMEDIA_TYPE_AUDIO, {1, 44100}},
                          {AVMEDIA_TYPE_SUBTITLE, {1, 1000}},
                          {AVMEDIA_TYPE_DATA, {1, 1000}}};
    for (const Kind& k : kinds) {
        AVStream* st = avformat_new_stream(ctx, nullptr);
        st->codecpar->codec_type = k.type;
        st->time_base = k.tb;
    }
    GlobalLiveMuxer->Clear();
    GlobalLiveMuxer->SetActive(true);
    struct Case {
        int stream;
        std::int64_t pts;
        std::int64_t duration;
        std::int64_t wantPts;
        std::int64_t wantDuration;
    };
    const Case cases[] = {
        {0, 90000, 3000, 1000000, 33333},
        {0, AV_NOPTS_VALUE, 3000, AV_NOPTS_VALUE, 33333},
        {0, INT64_MAX / 2, 0, INT64_MAX - 1, 0},
        {1, 44100, 1024, 1000000, 23219},
        {1, -441, 0, -10000, 0},
    };
    for (const Case& c : cases) {
        AVPacket* p = Own(Packet(32, {0, 0, 0, 1}, c.pts));
        p->stream_index = c.stream;
        p->duration = c.duration;
        EXPECT_EQ(LiveWritePacket(ctx, p), 0);
        const bool video = c.stream == 0;
        Frame f = Get(*GlobalLiveMuxer, video);
        ASSERT_NE(f.pkt, nullptr);
        EXPECT_EQ(f.pts, c.wantPts);
        EXPECT_EQ(f.duration, c.wantDuration);
        GlobalLiveMuxer->ReleasePkt(video, f.pkt);
    }
    for (int ignored : {2, 3, 7, -1}) {
        AVPacket* p = Own(Packet(8));
        p->stream_index = ignored;
        EXPECT_EQ(LiveWritePacket(ctx, p), 0);
    }
    EXPECT_EQ(GlobalLiveMuxer->VideoCount() + GlobalLiveMuxer->AudioCount(), 0);
    avformat_free_context(ctx);
}

// Producer, consumer, Clear and Active from four threads at once (run under the thread sanitizer by
// scripts/test.sh's QV_TSAN build): nothing hangs, nothing leaks, nothing is freed twice.
TEST_F(LiveMuxerTest, ProducerConsumerClearAndActiveTogether) {
    TLiveMuxer m;
    m.SetMaxVideoPacket(4);
    m.SetMaxAudioPacket(4);
    std::atomic<bool> done{false};
    AVPacket* source = Own(Packet(64, {0, 0, 0, 1}));
    std::thread producer([&] {
        for (int i = 0; i < 3000; ++i) {
            m.AddPacket(i % 3 != 0, source);
        }
        done = true;
    });
    std::thread consumer([&] {
        while (!done) {
            for (bool video : {true, false}) {
                Frame f = Get(m, video);
                if (f.pkt) {
                    m.ReleasePkt(video, f.pkt);
                }
            }
        }
    });
    std::thread toggler([&] {
        while (!done) {
            m.SetActive(false);
            std::this_thread::sleep_for(1ms);
            m.SetActive(true);
        }
    });
    producer.join();
    toggler.join();
    // Only now, with nobody turning it on again, does deactivation release a consumer waiting for packets.
    m.SetActive(false);
    consumer.join();
    m.Clear();
    EXPECT_EQ(m.VideoCount() + m.AudioCount(), 0);
}

} // namespace
} // namespace quorvex
