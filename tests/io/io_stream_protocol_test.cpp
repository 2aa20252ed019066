// The stream: protocol: URLs, the callbacks at the URL level, and media opened through it.
#include "IoTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "probe/TAVProbe.h"
#include "io/AESCrypt.h"
#include "io/StreamProtocol.h"
#include "io/TAVAESStream.h"
#include "io/TAVAsyncStream.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "platform/TFileStream.h"
#include "platform/TMemoryStream.h"

#include <gtest/gtest.h>

namespace quorvex {

namespace {

// Owns a nested connection opened through the shim.
struct UrlCloser {
    void operator()(URLContext* h) const { ffurl_close(h); }
};
using UrlPtr = std::unique_ptr<URLContext, UrlCloser>;

int OpenUrl(UrlPtr& out, const std::string& url, int flags = AVIO_FLAG_READ) {
    URLContext* h = nullptr;
    int ret = ffurl_open_whitelist(&h, url.c_str(), flags, nullptr, nullptr, nullptr, nullptr, nullptr);
    out.reset(h);
    return ret;
}

// A stream whose reads fail the way a broken file does.
class TFailingStream : public TMemoryStream {
public:
    // Every read throws, so the protocol has to turn a thrown Exception into an error code rather
    // than let it escape into the library.
    std::int32_t Read(void*, std::int32_t) override { throw Exception("device gone"); }
};

} // namespace

TEST(IoStreamUrl, ParsingAndLookup) {
    TMemoryStream live;
    // url is "stream:" followed by the object's number; substr(7) below strips that
    // seven-character prefix.
    const std::string url = StreamUrl(live);
    struct Case {
        std::string url;
        bool parses;
    } cases[] = {
        {url, true},
        {url + ".mp4", true},
        {"stream:" + url.substr(7) + ".tar.gz", false}, // only the last extension goes
        {"stream:12ab", false},
        {"stream:", false},
        {"stream:.mp4", false},
        {"stream:99999999999999999999999", false},
        {"stream:/dir.x/12", false},
    };
    // Accepted: the bare number and the number with one extension. Rejected: two extensions,
    // letters, nothing after the colon, an extension alone, a number beyond the 64-bit range and a
    // path.
    for (const Case& c : cases) {
        std::int64_t number = 0;
        EXPECT_EQ(ParseStreamUrl(c.url, number), c.parses) << c.url;
    }
    // Lookup ignores the extension and returns the very object the URL was made from.
    EXPECT_EQ(GetStreamFromUrl(url + ".mkv"), &live);
    EXPECT_THROW(GetStreamFromUrl("stream:abc"), Exception);
    // A forged number and the number of a stream that is gone.
    EXPECT_THROW(GetStreamFromUrl("stream:4096"), Exception);
    std::string stale;
    {
        TMemoryStream gone;
        stale = StreamUrl(gone);
    }
    // The stale check runs only when the dead object's URL differs from live's, because live's
    // number still resolves.
    if (stale != url) {
        EXPECT_THROW(GetStreamFromUrl(stale), Exception);
    }
}

TEST(IoStreamProtocol, BadUrlsFailTheOpen) {
    LoadLibs();
    UrlPtr h;
    // Text that does not parse fails with EINVAL; a well-formed number with no stream behind it
    // fails with ENOENT.
    EXPECT_EQ(OpenUrl(h, "stream:not-a-number"), AVERROR(EINVAL));
    EXPECT_EQ(OpenUrl(h, "stream:8"), AVERROR(ENOENT));
    AVFormatContext* ctx = nullptr;
    // The failed input open must leave ctx null, so the caller has nothing to close.
    EXPECT_LT(qv_open_input(&ctx, "stream:12345.mp4", nullptr, nullptr), 0);
    EXPECT_EQ(ctx, nullptr);
}

TEST(IoStreamProtocol, CallbacksOnAMemoryStream) {
    LoadLibs();
    TMemoryStream mem;
    auto data = iotest::Pattern(1000);
    mem.WriteBuffer(data.data(), 1000);
    UrlPtr h;
    // WriteBuffer leaves mem at position 1000, so the check below shows the open seeking it back
    // to 0.
    ASSERT_EQ(OpenUrl(h, StreamUrl(mem, ".bin")), 0);
    EXPECT_EQ(mem.Position(), 0) << "opening rewinds";
    EXPECT_EQ(ffurl_seek(h.get(), 0, AVSEEK_SIZE), 1000);
    // From the end: 1000 - 10 = 990, so the next read of 64 can return only 10 bytes and the one
    // after is AVERROR_EOF.
    EXPECT_EQ(ffurl_seek(h.get(), -10, SEEK_END), 990);
    unsigned char buf[64];
    EXPECT_EQ(ffurl_read(h.get(), buf, 64), 10);
    EXPECT_EQ(ffurl_read(h.get(), buf, 64), AVERROR_EOF);
    EXPECT_EQ(ffurl_seek(h.get(), 100, SEEK_SET), 100);
    EXPECT_EQ(ffurl_read(h.get(), buf, 4), 4);
    EXPECT_EQ(buf[0], data[100]);
    // The seek to 100 and the read of 4 leave the object at 104, which the close does not change.
    h.reset();
    EXPECT_EQ(mem.Position(), 104) << "closing leaves the position";

    TFailingStream failing;
    // The open succeeds because only reads throw; the first read hits the throwing Read and is
    // reported as AVERROR(EIO).
    ASSERT_EQ(OpenUrl(h, StreamUrl(failing)), 0);
    EXPECT_EQ(ffurl_read(h.get(), buf, 64), AVERROR(EIO));
}

TEST(IoStreamProtocol, AsyncStreamSeeks) {
    LoadLibs();
    TAVAsyncStream async;
    auto data = iotest::Pattern(100);
    async.Write(data.data(), 100);
    UrlPtr h;
    ASSERT_EQ(OpenUrl(h, StreamUrl(async)), 0);
    // The asynchronous stream reports no size, so the size query and seeks from the end answer -1,
    // and an absolute seek past the 100 written bytes is refused too.
    EXPECT_EQ(ffurl_seek(h.get(), 0, AVSEEK_SIZE), -1);
    EXPECT_EQ(ffurl_seek(h.get(), 0, SEEK_END), -1);
    EXPECT_EQ(ffurl_seek(h.get(), 101, SEEK_SET), -1);
    EXPECT_EQ(ffurl_seek(h.get(), 60, SEEK_SET), 60);
    EXPECT_EQ(ffurl_seek(h.get(), -10, SEEK_CUR), 50);
}

// A memory stream holding a whole MP4 probes from the start although its position is at the end; the
// URL also carries an output: the muxer chosen from ".mp4" writes into another memory stream.
TEST(IoStreamProtocol, ProbeAndMuxThroughStreamUrls) {
    iotest::TempDir dir;
    ASSERT_TRUE(iotest::MakeMp4(dir.File("a.mp4")));
    TMemoryStream mem;
    mem.LoadFromFile(dir.File("a.mp4"));
    // Leaving the position at the end checks that the open rewinds the object before the probe
    // reads it.
    mem.Seek(0, TSeekOrigin::soEnd);
    TAVProbe probe;
    probe.SetFileName(StreamUrl(mem));
    probe.SetActive(true);
    ASSERT_TRUE(probe.Active());
    EXPECT_EQ(probe.VideoWidth(), 160);
    EXPECT_TRUE(probe.HasAudio());
    EXPECT_NEAR(probe.Duration(), 1.0, 0.1);
    probe.SetActive(false);

    // Remux the packets of the probe input into "stream:N.mp4".
    AVFormatContext* in = nullptr;
    ASSERT_EQ(qv_open_input(&in, StreamUrl(mem).c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    TMemoryStream out;
    const std::string outUrl = StreamUrl(out, ".mp4");
    AVFormatContext* oc = nullptr;
    // With no format given, the output context picks the muxer from the URL's .mp4 extension.
    ASSERT_GE(qv_alloc_output_context(&oc, nullptr, nullptr, outUrl.c_str()), 0);
    EXPECT_STREQ(oc->oformat->name, "mp4");
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(oc, nullptr);
        ASSERT_GE(avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar), 0);
        // Clearing the codec tag lets the mp4 muxer choose its own tag instead of carrying the
        // input's.
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
    }
    // The mp4 muxer writes through the pb opened here, which routes its writes into out.
    ASSERT_EQ(qv_avio_open(&oc->pb, outUrl.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr), 0);
    ASSERT_GE(avformat_write_header(oc, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        // Timestamps are rescaled because avformat_write_header may change the output stream's
        // time base from the copied value.
        av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
                             oc->streams[pkt->stream_index]->time_base);
        ASSERT_GE(av_interleaved_write_frame(oc, pkt), 0);
    }
    av_packet_free(&pkt);
    ASSERT_GE(av_write_trailer(oc), 0);
    qv_avio_close(&oc->pb);
    avformat_free_context(oc);
    qv_close_input(&in);

    ASSERT_GT(out.Size(), 1000);
    TAVProbe again;
    // The written bytes are probed again through a new URL on out, expecting the same width and
    // about the same length as the source.
    again.SetFileName(StreamUrl(out, ".mp4"));
    again.SetActive(true);
    ASSERT_TRUE(again.Active());
    EXPECT_EQ(again.VideoWidth(), 160);
    EXPECT_NEAR(again.Duration(), 1.0, 0.1);
}

// "stream:N.jpg" as an output chooses the image muxer, which writes the picture into the object.
TEST(IoStreamProtocol, ImageMuxerWritesIntoTheObject) {
    LoadLibs();
    iotest::TempDir dir;
    const std::string jpg = dir.File("pic.jpg");
    // The source picture is made with the ffmpeg command-line tool: one 64x48 frame from a test
    // pattern.
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 '" + jpg + "' </dev/null")
                      .c_str()),
              0);
    AVFormatContext* in = nullptr;
    ASSERT_EQ(qv_open_input(&in, jpg.c_str(), nullptr, nullptr), 0);
    TMemoryStream out;
    const std::string outUrl = StreamUrl(out, ".jpg");
    AVFormatContext* oc = nullptr;
    ASSERT_GE(qv_alloc_output_context(&oc, nullptr, nullptr, outUrl.c_str()), 0);
    // The .jpg extension selects image2, a muxer with AVFMT_NOFILE, so no qv_avio_open is done
    // here.
    EXPECT_STREQ(oc->oformat->name, "image2");
    EXPECT_TRUE(oc->oformat->flags & AVFMT_NOFILE) << "the muxer opens the URL itself, through the hooks";
    AVStream* st = avformat_new_stream(oc, nullptr);
    ASSERT_GE(avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar), 0);
    // The output stream gets a fixed 1/25 time base, and the packet below is stamped at 0 to
    // match.
    st->time_base = AVRational{1, 25};
    // A single picture needs no number pattern in the URL.
    ASSERT_GE(avformat_write_header(oc, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    ASSERT_GE(av_read_frame(in, pkt), 0);
    pkt->pts = pkt->dts = 0;
    // The packet's bytes are copied first, because av_interleaved_write_frame takes over the
    // packet's data and leaves the packet blank.
    std::vector<unsigned char> expected(pkt->data, pkt->data + pkt->size);
    ASSERT_GE(av_interleaved_write_frame(oc, pkt), 0);
    av_packet_free(&pkt);
    ASSERT_GE(av_write_trailer(oc), 0);
    avformat_free_context(oc);
    qv_close_input(&in);
    // The object must hold exactly the packet's bytes, and those equal the whole source file.
    ASSERT_EQ(out.Size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(0, std::memcmp(out.Memory(), expected.data(), expected.size()));
    EXPECT_EQ(expected, iotest::ReadAll(jpg));
}

// An encrypted copy of a corpus file probes exactly like the plain file.
TEST(IoStreamProtocol, EncryptedCorpusFileProbesLikeThePlainFile) {
    const std::string plain = std::string(QV_CORPUS_DIR) + "/mp4_h264_mp3_640x360.mp4";
    if (!std::filesystem::exists(plain)) {
        GTEST_SKIP() << "corpus not present";
    }
    iotest::TempDir dir;
    const std::string enc = dir.File("enc.mp4");
    // The same key string opens the TAVAESStream below, so the decrypted stream should yield the
    // plain file's bytes.
    EncryptFileByAES(plain, enc, "7080913246573829");
    // One probe at a time: the probe's own properties are compared, and the first picture.
    struct Result {
        std::string format, video, audio;
        int streams = 0, width = 0, height = 0, rate = 0, bitrate = 0;
        double duration = 0, rotation = 0;
        TBitmap picture;
    };
    // On a failed activation the lambda returns a default Result, so the comparisons still run and
    // report the differences.
    auto probeOnce = [](const std::string& url) {
        Result r;
        TAVProbe probe;
        probe.SetFileName(url);
        probe.SetActive(true);
        EXPECT_TRUE(probe.Active()) << url;
        if (!probe.Active()) {
            return r;
        }
        r = Result{probe.Format(),
                   probe.VideoEncoderName(),
                   probe.AudioEncoderName(),
                   probe.StreamCount(),
                   probe.VideoWidth(),
                   probe.VideoHeight(),
                   probe.SampleRate(),
                   probe.VideoBitrate(),
                   probe.Duration(),
                   probe.Rotation(),
                   {}};
        // NextFrame decodes the first picture; Assign keeps it in the Result, since the probe is
        // destroyed when the lambda returns.
        probe.NextFrame();
        r.picture.Assign(probe.Bitmap());
        return r;
    };
    Result a = probeOnce(plain);
    TAVAESStream stream(enc, fmOpenRead, "7080913246573829");
    Result b = probeOnce(StreamUrl(stream, ".mp4"));
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.streams, b.streams);
    EXPECT_EQ(a.video, b.video);
    EXPECT_EQ(a.audio, b.audio);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.bitrate, b.bitrate);
    EXPECT_FALSE(a.picture.Empty());
    EXPECT_TRUE(a.picture.Equals(b.picture));

    // A different key yields bytes that are not a media file, so the probe cannot activate.
    TAVAESStream wrongKey(enc, fmOpenRead, "0000000000000000");
    TAVProbe c;
    c.SetFileName(StreamUrl(wrongKey, ".mp4"));
    c.SetActive(true);
    EXPECT_FALSE(c.Active());
}

} // namespace quorvex
