// Packet queue, frame ring and decoder: serials, sizes, abort, kept item, end-of-play marker.
#include "PlayerTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "binding/FFPtr.h"
#include "player/IEndOfPlaySink.h"
#include "player/PlayerTypes.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "platform/TThread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quorvex {
namespace {

// Each test gets its own end-of-play marker: a packet whose data pointer is set to PKTEOF. The
// queue tests put a packet with that same pointer and check that it comes back unchanged.
class PlayerQueues : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibs();
        eof.reset(av_packet_alloc());
        eof->data = reinterpret_cast<std::uint8_t*>(PKTEOF);
    }
    // The pointer is cleared before the TPacketPtr frees the packet, so it is no longer there when
    // the packet is released.
    void TearDown() override {
        if (eof) {
            eof->data = nullptr;
        }
    }
    // A packet with size bytes of payload.
    TPacketPtr Packet(int size) {
        TPacketPtr p(av_packet_alloc());
        EXPECT_EQ(av_new_packet(p.get(), size), 0);
        return p;
    }
    TPacketPtr eof;
};

TEST_F(PlayerQueues, PacketQueueSerialsSizesAndStartGate) {
    TAVPacketQueue q(eof.get());
    // A freshly built queue reports itself aborted with serial 0 until Start is called.
    EXPECT_TRUE(q.AbortRequest());
    EXPECT_EQ(q.Serial(), 0);
    auto p = Packet(1000);
    EXPECT_EQ(q.Put(p.get()), -1) << "a new queue refuses packets until Start";
    // Put empties the caller's packet even when it refuses the packet.
    EXPECT_EQ(p->data, nullptr) << "the caller's packet is left empty whatever the outcome";
    EXPECT_EQ(q.NbPackets(), 0);

    q.Start();
    // Start raises the serial from 0 to 1.
    EXPECT_EQ(q.Serial(), 1);
    p = Packet(1000);
    ASSERT_EQ(q.Put(p.get()), 0);
    // Size counts the payload plus 8 for each queued packet: 1000 + 8 = 1008.
    EXPECT_EQ(q.Size(), 1008);
    EXPECT_EQ(q.NbPackets(), 1);
    auto out = TPacketPtr(av_packet_alloc());
    std::int32_t serial = -5;
    // Get returns 1 when a packet came out and writes that packet's serial into the third
    // argument.
    ASSERT_EQ(q.Get(out.get(), true, &serial), 1);
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(out->size, 1000);
    EXPECT_EQ(q.Size(), 0);
    av_packet_unref(out.get());

    // Flush: counters reset, one higher serial, the next packet carries it.
    for (int size : {10, 20, 30}) {
        p = Packet(size);
        q.Put(p.get());
    }
    // Three packets: 10 + 20 + 30 bytes of payload plus 3 × 8 = 84.
    EXPECT_EQ(q.Size(), 10 + 20 + 30 + 3 * 8);
    // Flush drops the queued packets, zeroes both counters and raises the serial once, from 1 to
    // 2.
    q.Flush();
    EXPECT_EQ(q.NbPackets(), 0);
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(q.Serial(), 2);
    p = Packet(5);
    q.Put(p.get());
    // The non-blocking Get succeeds here only because a packet is waiting.
    ASSERT_EQ(q.Get(out.get(), false, &serial), 1);
    EXPECT_EQ(serial, 2);
    av_packet_unref(out.get());

    // Empty and non-blocking: -1, like an aborted queue.
    EXPECT_EQ(q.Get(out.get(), false, nullptr), -1);

    // The end-of-play marker comes back with the same data pointer.
    TPacketPtr marker(av_packet_alloc());
    marker->data = eof->data;
    ASSERT_EQ(q.Put(marker.get()), 0);
    // The local copy of the marker pointer is cleared right after Put.
    marker->data = nullptr;
    ASSERT_EQ(q.Get(out.get(), true, nullptr), 1);
    EXPECT_EQ(out->data, q.EofPkt()->data);
    // out is cleared so it no longer holds the marker pointer when it is unreferenced or freed.
    out->data = nullptr;

    // Aborted: Get refuses even with packets left.
    p = Packet(7);
    q.Put(p.get());
    // Abort leaves the packets in the queue, but every Get after it returns -1.
    q.Abort();
    EXPECT_EQ(q.Get(out.get(), true, nullptr), -1);
    EXPECT_EQ(q.NbPackets(), 1) << "the queue keeps its packets until flushed or destroyed";
}

TEST_F(PlayerQueues, BlockedGetReturnsWhenAborted) {
    TAVPacketQueue q(eof.get());
    q.Start();
    auto result = std::async(std::launch::async, [&] {
        TPacketPtr out(av_packet_alloc());
        return q.Get(out.get(), true, nullptr);
    });
    // Still pending after 50 ms, so the Get is really blocked on the empty, started queue.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    q.Abort();
    // The 10 s bound is only a safety margin; Abort should wake the waiter at once.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
}

TEST_F(PlayerQueues, FrameRingCapacityKeptItemAndAbort) {
    TAVPacketQueue q(eof.get());
    q.Start();
    struct Case {
        int requested;
        bool keep_last;
        int capacity;
    } cases[] = {{20, false, 16}, {4, true, 4}, {9, true, 9}, {16, false, 16}};
    for (const Case& c : cases) {
        TFrameQueue ring(&q, c.requested, c.keep_last);
        EXPECT_EQ(ring.MaxSize(), c.capacity) << c.requested;
        // Fill the ring to capacity with pts 0, 1, 2 … so the order in which items come out can be
        // checked.
        for (int i = 0; i < c.capacity; ++i) {
            TVideoFrame* slot = ring.peek_writable();
            ASSERT_NE(slot, nullptr);
            slot->pts = i;
            ring.push();
        }
        EXPECT_EQ(ring.Size(), c.capacity);
        EXPECT_EQ(ring.nb_remaining(), c.capacity);
        EXPECT_EQ(ring.peek_readable(false)->pts, 0);
        ring.next();
        // With keep_last, the first next keeps the shown item as peek_last, so Size stays the same
        // and only nb_remaining drops.
        if (c.keep_last) {
            EXPECT_EQ(ring.Size(), c.capacity) << "the shown item is kept";
            EXPECT_EQ(ring.nb_remaining(), c.capacity - 1);
            EXPECT_EQ(ring.peek_last()->pts, 0);
            EXPECT_EQ(ring.peek()->pts, 1);
            ring.next();
            EXPECT_EQ(ring.Size(), c.capacity - 1) << "the second next releases it";
            EXPECT_EQ(ring.peek_last()->pts, 1);
        } else {
            EXPECT_EQ(ring.Size(), c.capacity - 1);
            EXPECT_EQ(ring.peek()->pts, 1);
        }
    }

    // A writer blocked on a full ring is released by abort + signal.
    TFrameQueue ring(&q, 2, false);
    for (int i = 0; i < 2; ++i) {
        ring.peek_writable();
        ring.push();
    }
    auto writer = std::async(std::launch::async, [&] { return ring.peek_writable(); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Aborting the packet queue alone is not enough to wake the writer; signal does that. After
    // the abort, peek_writable gives nullptr.
    q.Abort();
    ring.signal();
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(writer.get(), nullptr);
    // After the abort, reading gives nullptr too, even though two items are still stored.
    EXPECT_EQ(ring.peek_readable(true), nullptr);
}

// Counts end-of-play reports.
struct CountingSink : IEndOfPlaySink {
    // The count is atomic because decode_frame also runs on an async thread later in the decoder
    // test.
    std::atomic<int> count{0};
    void DoPlaybackFinished() override { ++count; }
};

// Opens a generated clip and hands out its video packets.
class ClipReader {
public:
    // If opening or probing fails, stream stays at -1, and the test asserts on that before using
    // the reader.
    explicit ClipReader(const std::string& path) {
        if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(ic, nullptr) < 0) {
            return;
        }
        stream = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    ~ClipReader() { avformat_close_input(&ic); }
    AVCodecContext* OpenDecoder() {
        AVStream* st = ic->streams[stream];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, st->codecpar);
        // With pkt_timebase set, decoded frames carry pts in the stream's time base, which is also
        // the base of the packet dts compared below.
        ctx->pkt_timebase = st->time_base;
        EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
        return ctx;
    }
    // The next packet of the video stream, or false at the end.
    bool Next(AVPacket* pkt) {
        // Packets of other streams are unreferenced and skipped. false means the end of the file
        // or a read error.
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                return true;
            }
            av_packet_unref(pkt);
        }
        return false;
    }
    AVFormatContext* ic = nullptr;
    int stream = -1;
};

TEST_F(PlayerQueues, DecoderFollowsSerialsAndReportsEndMarkerOnce) {
    // Two B-frames and a 12-frame GOP make the codec hold pictures back, so after a flush some old
    // pictures are still inside it.
    const std::string clip = playertest::MakeClip(
        "bframes.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mpeg4 -bf 2 -g 12");
    ASSERT_FALSE(clip.empty());
    ClipReader reader(clip);
    ASSERT_GE(reader.stream, 0);
    TAVPacketQueue q(eof.get());
    TReadCondition cond;
    CountingSink sink;
    TDecoder dec(&sink, reader.OpenDecoder(), &q, &cond);
    q.Start();
    TPacketPtr pkt(av_packet_alloc());
    // Queue up to ten packets of serial 1.
    for (int i = 0; i < 10 && reader.Next(pkt.get()); ++i) {
        q.Put(pkt.get());
    }
    TFramePtr frame(av_frame_alloc());
    ASSERT_EQ(dec.decode_frame(frame.get(), nullptr), 1);
    EXPECT_EQ(dec.pkt_serial, 1);
    const std::int64_t firstPts = frame->pts;
    av_frame_unref(frame.get());

    // A flush starts serial 2: what the codec still holds from serial 1 must not come out.
    q.Flush();
    // Throw away 12 packets so that serial 2 starts further on in the stream, as it would after a
    // seek.
    for (int i = 0; i < 12; ++i) {
        reader.Next(pkt.get());
        av_packet_unref(pkt.get());
    }
    // The first new dts is a lower bound: no picture of serial 2 can come before it.
    std::int64_t firstNewDts = AV_NOPTS_VALUE;
    for (int i = 0; i < 8 && reader.Next(pkt.get()); ++i) {
        if (firstNewDts == AV_NOPTS_VALUE) {
            firstNewDts = pkt->dts;
        }
        q.Put(pkt.get());
    }
    ASSERT_EQ(dec.decode_frame(frame.get(), nullptr), 1);
    EXPECT_EQ(dec.pkt_serial, 2);
    EXPECT_GT(frame->pts, firstPts);
    EXPECT_GE(frame->pts, firstNewDts) << "a picture of the old serial leaked out of the codec";
    av_frame_unref(frame.get());

    // The end-of-play marker: decode_frame gives 0 and the owner hears of it once.
    TPacketPtr marker(av_packet_alloc());
    marker->data = eof->data;
    q.Put(marker.get());
    marker->data = nullptr;
    int result;
    // Drain the pictures the codec still holds until the marker turns the result to 0.
    while ((result = dec.decode_frame(frame.get(), nullptr)) == 1) {
        av_frame_unref(frame.get());
    }
    EXPECT_EQ(result, 0);
    // The marker is reported to the sink once, not once per call.
    EXPECT_EQ(sink.count.load(), 1);

    // Aborted while waiting for a packet: -1.
    auto waiting = std::async(std::launch::async, [&] {
        TFramePtr f(av_frame_alloc());
        return dec.decode_frame(f.get(), nullptr);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    q.Abort();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    // An abort is not counted as an end of play, so the count stays at 1.
    EXPECT_EQ(sink.count.load(), 1);
}

} // namespace
} // namespace quorvex
