// The network AES stream and the buffer: protocol against a local HTTP server.
#include "IoTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "probe/TAVProbe.h"
#include "io/AESCrypt.h"
#include "io/StreamProtocol.h"
#include "io/TAVAESNetStream.h"

#include <gtest/gtest.h>

namespace quorvex {

namespace {

// The same key encrypts enc.bin in SetUp and opens every TAVAESNetStream, so decrypted reads can
// be compared byte for byte with plain_.
const char* const kKey = "7080913246573829";

// Deleter for UrlPtr: the connection is closed with ffurl_close whenever the pointer is reset or
// leaves scope, including when an ASSERT returns early.
struct UrlCloser {
    void operator()(URLContext* h) const { ffurl_close(h); }
};
using UrlPtr = std::unique_ptr<URLContext, UrlCloser>;

// Opens url for reading with no protocol whitelist or blacklist and hands the result to out even
// when the open fails; the tests then check that out is empty after a failed open.
int OpenUrl(UrlPtr& out, const std::string& url, AVDictionary** options = nullptr) {
    URLContext* h = nullptr;
    int ret =
        ffurl_open_whitelist(&h, url.c_str(), AVIO_FLAG_READ, nullptr, options, nullptr, nullptr, nullptr);
    out.reset(h);
    return ret;
}

class IoNet : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory holding a 1000-byte pattern and its encrypted
    // copy enc.bin, which the HTTP servers below serve from that directory.
    void SetUp() override {
        LoadLibs();
        plain_ = iotest::Pattern(1000);
        iotest::WriteAll(dir_.File("plain.bin"), plain_);
        EncryptFileByAES(dir_.File("plain.bin"), dir_.File("enc.bin"), kKey);
    }
    iotest::TempDir dir_;
    std::vector<unsigned char> plain_;
};

} // namespace

// 1000 bytes read in 256-byte requests: 768 bytes, then AVERROR_EOF; one request of 1024 fails at once.
TEST_F(IoNet, AesNetStreamReadsWholeChunksOnly) {
    iotest::HttpServer server(dir_.Path().string(), "normal");
    ASSERT_GT(server.Port(), 0);
    // StreamUrl turns the stream object into a stream: URL; the nested open resolves that URL back
    // to this object, which reads the served enc.bin and decrypts it.
    TAVAESNetStream stream(server.Url("enc.bin"), kKey);
    UrlPtr h;
    ASSERT_EQ(OpenUrl(h, StreamUrl(stream)), 0);
    std::vector<unsigned char> got;
    unsigned char buf[1024];
    int last = 0;
    // Three requests of 256 return 768 bytes; the fourth would leave only 1000 - 768 = 232 bytes,
    // less than a whole chunk, so it ends the loop with AVERROR_EOF instead of a short read.
    for (int i = 0; i < 10; ++i) {
        last = ffurl_read(h.get(), buf, 256);
        if (last <= 0) {
            break;
        }
        EXPECT_EQ(last, 256);
        got.insert(got.end(), buf, buf + last);
    }
    EXPECT_EQ(last, AVERROR_EOF);
    ASSERT_EQ(got.size(), 768u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain_.begin()));

    ASSERT_EQ(ffurl_seek(h.get(), 0, SEEK_SET), 0);
    // After the rewind a single request of 1024 exceeds the 1000 bytes, so nothing at all is
    // returned.
    EXPECT_EQ(ffurl_read(h.get(), buf, 1024), AVERROR_EOF);
    // Reading from inside a chunk: the bytes from the position on.
    ASSERT_EQ(ffurl_seek(h.get(), 300, SEEK_SET), 300);
    ASSERT_EQ(ffurl_read(h.get(), buf, 100), 100);
    EXPECT_EQ(0, std::memcmp(buf, plain_.data() + 300, 100));
    EXPECT_EQ(ffurl_seek(h.get(), 0, AVSEEK_SIZE), 1000);
    h.reset();
    EXPECT_EQ(stream.Read(buf, 16), AVERROR(EIO)) << "no connection after the close";
}

TEST_F(IoNet, AesNetStreamErrors) {
    // The close mode drops the connection partway through a file, so a 200000-byte file is made to
    // be cut off before its end.
    iotest::HttpServer server(dir_.Path().string(), "close");
    ASSERT_GT(server.Port(), 0);
    auto big = iotest::Pattern(200000);
    iotest::WriteAll(dir_.File("big.bin"), big);
    EncryptFileByAES(dir_.File("big.bin"), dir_.File("bigenc.bin"), kKey);
    TAVAESNetStream stream(server.Url("bigenc.bin"), kKey);
    UrlPtr h;
    ASSERT_EQ(OpenUrl(h, StreamUrl(stream)), 0);
    std::vector<unsigned char> buf(32768);
    int total = 0;
    int last = 0;
    // 100 reads of 32768 bytes could cover far more than 200000 bytes, so the loop ends only
    // through a result of zero or less.
    for (int i = 0; i < 100; ++i) {
        last = ffurl_read(h.get(), buf.data(), 32768);
        if (last <= 0) {
            break;
        }
        total += last;
    }
    EXPECT_LT(last, 0) << "a server that closes mid-file is an error";
    EXPECT_LT(total, 200000);
    h.reset();

    TAVAESNetStream missing(server.Url("nothing-here.bin"), kKey);
    EXPECT_LT(OpenUrl(h, StreamUrl(missing)), 0);
    // The stream: protocol's whitelist keeps the nested connection off local files.
    TAVAESNetStream local(dir_.File("enc.bin"), kKey);
    EXPECT_LT(OpenUrl(h, StreamUrl(local)), 0);
    EXPECT_FALSE(h);
}

// A slow server still gives completely filled 65,536-byte reads until the end, and the last part.
TEST_F(IoNet, BufferProtocolFillsWholeBlocks) {
    auto data = iotest::Pattern(300000);
    iotest::WriteAll(dir_.File("data.bin"), data);
    iotest::HttpServer server(dir_.Path().string(), "slow");
    ASSERT_GT(server.Port(), 0);
    UrlPtr h;
    // The buffer: prefix wraps the HTTP connection and advertises 65536 as its packet size.
    ASSERT_EQ(OpenUrl(h, "buffer:" + server.Url("data.bin")), 0);
    EXPECT_EQ(h->max_packet_size, 65536);
    std::vector<unsigned char> got;
    std::vector<unsigned char> buf(65536);
    std::vector<int> sizes;
    // 300000 bytes are 4 * 65536 = 262144 in full blocks plus 37856 in the last read; 20
    // iterations are only a cap.
    for (int i = 0; i < 20; ++i) {
        int n = ffurl_read(h.get(), buf.data(), 65536);
        if (n <= 0) {
            break;
        }
        sizes.push_back(n);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(sizes, (std::vector<int>{65536, 65536, 65536, 65536, 300000 - 4 * 65536}));
    EXPECT_EQ(got, data);
}

TEST_F(IoNet, BufferProtocolOnLocalFilesAndErrors) {
    auto data = iotest::Pattern(100000);
    iotest::WriteAll(dir_.File("data.bin"), data);
    UrlPtr plain;
    UrlPtr buffered;
    ASSERT_EQ(OpenUrl(plain, dir_.File("data.bin")), 0);
    // Two nested buffer: layers over the same file must report exactly what the unbuffered
    // connection reports.
    ASSERT_EQ(OpenUrl(buffered, "buffer:buffer:" + dir_.File("data.bin")), 0);
    // The cases cover the size query, an absolute seek, a relative one from 5000 to 4900, and a
    // position past the 100000-byte end; whatever the plain connection answers, the buffered one
    // must match it.
    for (auto [pos, whence] :
         {std::pair{0, AVSEEK_SIZE}, {5000, SEEK_SET}, {-100, SEEK_CUR}, {123456, SEEK_SET}}) {
        EXPECT_EQ(ffurl_seek(buffered.get(), pos, whence), ffurl_seek(plain.get(), pos, whence))
            << pos << " " << whence;
    }
    // A read after a seek must return the file's bytes from that position, not data left in either
    // buffer.
    ASSERT_EQ(ffurl_seek(buffered.get(), 1000, SEEK_SET), 1000);
    unsigned char buf[64];
    ASSERT_EQ(ffurl_read(buffered.get(), buf, 64), 64);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 1000, 64));

    UrlPtr missing;
    EXPECT_LT(OpenUrl(missing, "buffer:" + dir_.File("missing.bin")), 0);
    EXPECT_FALSE(missing);

    // Media through "buffer:" and the shared open helper: the I/O layer asks for 64 KiB.
    ASSERT_TRUE(iotest::MakeMp4(dir_.File("a.mp4")));
    AVIOContext* pb = nullptr;
    ASSERT_EQ(qv_avio_open(&pb, ("buffer:" + dir_.File("a.mp4")).c_str(), AVIO_FLAG_READ, nullptr, nullptr),
              0);
    EXPECT_EQ(pb->max_packet_size, 65536);
    qv_avio_close(&pb);
    TAVProbe probe;
    probe.SetFileName("buffer:" + dir_.File("a.mp4"));
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_EQ(probe.VideoWidth(), 160);
}

} // namespace quorvex
