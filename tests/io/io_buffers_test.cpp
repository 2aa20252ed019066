// The ring buffer and the asynchronously filled stream.
#include "IoTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "io/StreamProtocol.h"
#include "io/TAVAsyncStream.h"
#include "io/TCircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace quorvex {

TEST(IoCircularBuffer, CapacityIsSizeMinusOne) {
    TCircularBuffer ring(10);
    unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(ring.Write(data, 10));
    EXPECT_TRUE(ring.Write(data, 9));
    EXPECT_FALSE(ring.Write(data, 1));
    EXPECT_EQ(ring.GetMaxReadBytes(true), 9);
    unsigned char out[10] = {};
    EXPECT_FALSE(ring.Read(out, 10));
    EXPECT_EQ(ring.ReadPosition(), 0);
    EXPECT_EQ(ring.WritePosition(), 9);
    EXPECT_TRUE(ring.Read(out, 9));
    EXPECT_EQ(0, std::memcmp(out, data, 9));
    EXPECT_EQ(ring.GetMaxReadBytes(true), 0);
}

// Writes and reads of every size across the end of the storage give the bytes back in order.
TEST(IoCircularBuffer, WrapAroundKeepsOrder) {
    for (int offset = 0; offset < 10; ++offset) {
        for (int count = 1; count < 10; ++count) {
            TCircularBuffer ring(10);
            std::vector<unsigned char> filler(static_cast<std::size_t>(offset), 0xee);
            if (offset > 0) {
                ASSERT_TRUE(ring.Write(filler.data(), offset));
                ASSERT_TRUE(ring.Read(filler.data(), offset));
            }
            std::vector<unsigned char> in(static_cast<std::size_t>(count));
            std::iota(in.begin(), in.end(), static_cast<unsigned char>(count * 10));
            ASSERT_TRUE(ring.Write(in.data(), count)) << offset << "/" << count;
            int before = ring.ReadPosition();
            std::vector<unsigned char> out(static_cast<std::size_t>(count) + 1);
            EXPECT_FALSE(ring.Read(out.data(), count + 1));
            EXPECT_EQ(ring.ReadPosition(), before);
            ASSERT_TRUE(ring.Read(out.data(), count));
            out.pop_back();
            EXPECT_EQ(out, in) << offset << "/" << count;
            EXPECT_EQ(ring.GetMaxReadBytes(true), 0);
        }
    }
}

TEST(IoCircularBuffer, ClearAndResize) {
    TCircularBuffer ring(8);
    unsigned char data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(ring.Write(data, 5));
    ring.Clear();
    EXPECT_EQ(ring.GetMaxReadBytes(true), 0);
    EXPECT_EQ(ring.GetMaxWriteBytes(true), 8);
    ring.SetSize(4);
    EXPECT_EQ(ring.Size(), 4);
    EXPECT_FALSE(ring.Write(data, 4));
    EXPECT_TRUE(ring.Write(data, 3));
    EXPECT_EQ(*ring.GetPtr(2), 3);
    // Growing keeps the stored bytes and zeroes the new ones, as a new ring is zeroed.
    ring.SetSize(64);
    EXPECT_EQ(*ring.GetPtr(2), 3);
    for (int i = 4; i < 64; ++i) {
        ASSERT_EQ(*ring.GetPtr(i), 0) << i;
    }
    TCircularBuffer fresh(1 << 20);
    EXPECT_EQ(*fresh.GetPtr(0), 0);
    EXPECT_EQ(*fresh.GetPtr((1 << 20) - 1), 0);
}

namespace {

std::vector<int> ReadResults(TAVAsyncStream& stream, int reads) {
    std::vector<int> results;
    unsigned char buf[16];
    for (int i = 0; i < reads; ++i) {
        results.push_back(stream.Read(buf, sizeof(buf)));
    }
    return results;
}

} // namespace

// Empty reads: eleven AVERROR(EAGAIN), then AVERROR_EOF; the count is not reset by reads that deliver data.
TEST(IoAsyncStream, RetryCounting) {
    TAVAsyncStream stream;
    stream.SetWaitTimeout(1);
    std::vector<int> expected(11, AVERROR(EAGAIN));
    expected.push_back(AVERROR_EOF);
    expected.push_back(AVERROR(EAGAIN));
    EXPECT_EQ(ReadResults(stream, 13), expected);

    TAVAsyncStream counted;
    counted.SetWaitTimeout(1);
    ReadResults(counted, 5);
    unsigned char data[4] = {1, 2, 3, 4};
    counted.Write(data, 4);
    unsigned char buf[8];
    EXPECT_EQ(counted.Read(buf, 8), 4);
    auto rest = ReadResults(counted, 7);
    EXPECT_EQ(rest[5], AVERROR(EAGAIN));
    EXPECT_EQ(rest[6], AVERROR_EOF) << "the 12th empty read ends the data";

    TAVAsyncStream patient;
    patient.SetWaitTimeout(1);
    patient.SetRetry(false);
    EXPECT_EQ(ReadResults(patient, 30), std::vector<int>(30, AVERROR(EAGAIN)));
    patient.Write(data, 4);
    EXPECT_EQ(patient.Read(buf, 8), 4);
    EXPECT_EQ(0, std::memcmp(buf, data, 4));
}

TEST(IoAsyncStream, EofAndAppendingWrites) {
    TAVAsyncStream stream;
    unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    stream.Write(data, 8);
    unsigned char buf[8];
    ASSERT_EQ(stream.Read(buf, 3), 3);
    stream.Write(data, 2); // appends; the reader's position stays
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.Size(), 10);
    stream.SetEOF(true);
    EXPECT_EQ(stream.Read(buf, 3), AVERROR_EOF);
    stream.SetEOF(false);
    ASSERT_EQ(stream.Read(buf, 8), 7);
    EXPECT_EQ(buf[5], 1);
}

// A thread feeds an MP4 in pieces while FFmpeg reads it through a stream: URL; the whole file arrives.
TEST(IoAsyncStream, FedByAThreadAndReadThroughStreamUrl) {
    LoadLibs();
    iotest::TempDir dir;
    std::vector<unsigned char> whole = iotest::Pattern(300000);
    TAVAsyncStream stream;
    stream.SetWaitTimeout(5);
    stream.SetRetry(false);
    std::thread writer([&] {
        for (std::size_t off = 0; off < whole.size(); off += 7000) {
            std::size_t n = std::min<std::size_t>(7000, whole.size() - off);
            stream.Write(whole.data() + off, static_cast<std::int32_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // EOF ends reading at once, so the source is declared exhausted once the reader has caught up.
        for (int i = 0; i < 2000 && stream.Position() < stream.Size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stream.SetEOF(true);
    });
    AVIOContext* pb = nullptr;
    ASSERT_EQ(qv_avio_open(&pb, StreamUrl(stream).c_str(), AVIO_FLAG_READ, nullptr, nullptr), 0);
    // Seeks the protocol refuses: the end, the size, past what arrived.
    EXPECT_LT(avio_size(pb), 0);
    std::vector<unsigned char> got;
    unsigned char buf[4096];
    for (;;) {
        int n = avio_read(pb, buf, sizeof(buf));
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), buf, buf + n);
    }
    writer.join();
    qv_avio_close(&pb);
    stream.SetEOF(false);
    EXPECT_EQ(got.size(), whole.size());
    EXPECT_EQ(got, whole);
}

} // namespace quorvex
