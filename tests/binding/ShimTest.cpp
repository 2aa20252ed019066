// The FFmpeg shim: registered protocols reached by every open path, nested connections, helpers.
#include "binding/EntryPoints.h"
#include "binding/avlib.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace qv = quorvex;

namespace {

// "memtest:NAME" reads and writes an in-memory file NAME.
std::mutex filesLock;
// Holds the in-memory files by name, shared by every connection and filled directly by the tests.
// memOpen takes filesLock while it looks names up.
std::map<std::string, std::vector<std::uint8_t>> files;

// One instance per connection lives in the URLContext's private data. FFmpeg allocates it from
// priv_data_size.
struct MemContext {
    std::vector<std::uint8_t>* data;
    std::int64_t position;
};

int memOpen(URLContext* h, const char* url, int flags, AVDictionary**) {
    auto* ctx = static_cast<MemContext*>(h->priv_data);
    // The name is what follows the scheme, so "memtest:clip.mkv" opens "clip.mkv".
    std::string name = std::string(url).substr(std::strlen("memtest:"));
    std::lock_guard lock(filesLock);
    // Opening for writing creates or empties the file. Opening for reading fails with ENOENT when
    // the name is unknown, and the tests expect that code to come back unchanged.
    if (flags & AVIO_FLAG_WRITE) {
        files[name].clear();
    } else if (!files.count(name)) {
        return AVERROR(ENOENT);
    }
    ctx->data = &files[name];
    ctx->position = 0;
    return 0;
}

int memRead(URLContext* h, unsigned char* buf, int size) {
    auto* ctx = static_cast<MemContext*>(h->priv_data);
    auto available = static_cast<std::int64_t>(ctx->data->size()) - ctx->position;
    // Reads are clamped to the bytes left. A position past the end counts as none left, so the
    // read reports end of file. For example, size 100, position 90 and a 64-byte request give 10
    // bytes.
    int n = static_cast<int>(std::min<std::int64_t>(size, std::max<std::int64_t>(available, 0)));
    if (n == 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buf, ctx->data->data() + ctx->position, static_cast<std::size_t>(n));
    ctx->position += n;
    return n;
}

int memWrite(URLContext* h, const unsigned char* buf, int size) {
    auto* ctx = static_cast<MemContext*>(h->priv_data);
    // A write past the end grows the vector first, so the copy always lands inside it.
    auto end = static_cast<std::size_t>(ctx->position) + static_cast<std::size_t>(size);
    if (ctx->data->size() < end) {
        ctx->data->resize(end);
    }
    std::memcpy(ctx->data->data() + ctx->position, buf, static_cast<std::size_t>(size));
    ctx->position += size;
    return size;
}

std::int64_t memSeek(URLContext* h, std::int64_t pos, int whence) {
    auto* ctx = static_cast<MemContext*>(h->priv_data);
    auto size = static_cast<std::int64_t>(ctx->data->size());
    switch (whence) {
    // AVSEEK_SIZE returns the size and leaves the position unchanged.
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        ctx->position = pos;
        break;
    case SEEK_CUR:
        ctx->position += pos;
        break;
    case SEEK_END:
        ctx->position = size + pos;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return ctx->position;
}

// Counts the calls to memClose. SetUp resets it, so each test sees only its own closes.
int closes = 0;
int memClose(URLContext*) {
    ++closes;
    return 0;
}

const URLProtocol memProtocol = [] {
    URLProtocol p{};
    p.name = "memtest";
    p.url_open2 = memOpen;
    p.url_read = memRead;
    p.url_write = memWrite;
    p.url_seek = memSeek;
    p.url_close = memClose;
    // priv_data_size makes FFmpeg allocate a MemContext for each connection.
    p.priv_data_size = sizeof(MemContext);
    p.default_whitelist = "memtest";
    return p;
}();

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FFShim : public ::testing::Test {
protected:
    void SetUp() override {
        // The protocol is added before LoadLibs, so the shim knows the scheme once loading is
        // done.
        qv::AddStartupProtocol(&memProtocol);
        qv::LoadLibs();
        closes = 0;
    }
};

} // namespace

TEST_F(FFShim, RegisteredSchemeOpensThroughCustomIoAndClosesCleanly) {
    qvtest::TempDir dir;
    // The command-line tool encodes half a second of a test pattern. Its bytes are then copied
    // into the in-memory file.
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.5", "-c:v", "mpeg4", dir.File("clip.mkv")});
    files["clip.mkv"] = readFile(dir.File("clip.mkv"));

    AVFormatContext* ctx = nullptr;
    ASSERT_GE(qv::qv_open_input(&ctx, "memtest:clip.mkv", nullptr, nullptr), 0);
    // The input opens through custom I/O, which the context flag and qv_avio_is_custom both
    // confirm.
    EXPECT_TRUE(ctx->flags & AVFMT_FLAG_CUSTOM_IO);
    EXPECT_TRUE(qv::qv_avio_is_custom(ctx->pb));
    ASSERT_GE(qv::avformat_find_stream_info(ctx, nullptr), 0);
    EXPECT_STREQ(ctx->iformat->name, "matroska,webm");
    EXPECT_EQ(ctx->streams[0]->codecpar->width, 64);
    // Closing nulls the caller's pointer and closes the memtest connection exactly once.
    qv::qv_close_input(&ctx);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(closes, 1);

    // A missing object fails the open with the protocol's code and frees everything.
    ctx = nullptr;
    EXPECT_EQ(qv::qv_open_input(&ctx, "memtest:absent.mkv", nullptr, nullptr), AVERROR(ENOENT));
    EXPECT_EQ(ctx, nullptr);

    // Bytes that are no media: the demuxer fails, the custom I/O is still released.
    files["junk"] = std::vector<std::uint8_t>(1000, 0x5A);
    // The connection opens but the demuxer finds no format. closes rises to 2, which shows the
    // connection is still closed.
    EXPECT_LT(qv::qv_open_input(&ctx, "memtest:junk", nullptr, nullptr), 0);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(closes, 2);
}

TEST_F(FFShim, MuxersReachRegisteredSchemesThroughTheIoHooks) {
    AVFormatContext* out = nullptr;
    // The "%d" pattern selects the image2 muxer, which names its first file frame-1.bmp.
    ASSERT_GE(qv::qv_alloc_output_context(&out, nullptr, nullptr, "memtest:frame-%d.bmp"), 0);
    EXPECT_STREQ(out->oformat->name, "image2");
    const AVCodec* encoder = qv::avcodec_find_encoder(AV_CODEC_ID_BMP);
    ASSERT_NE(encoder, nullptr);
    AVCodecContext* enc = qv::avcodec_alloc_context3(encoder);
    enc->width = 8;
    enc->height = 4;
    enc->pix_fmt = AV_PIX_FMT_BGR24;
    enc->time_base = AVRational{1, 25};
    ASSERT_GE(qv::avcodec_open2(enc, encoder, nullptr), 0);
    AVStream* st = qv::avformat_new_stream(out, nullptr);
    st->time_base = enc->time_base;
    ASSERT_GE(::avcodec_parameters_from_context(st->codecpar, enc), 0);
    ASSERT_GE(qv::avformat_write_header(out, nullptr), 0);

    AVFrame* frame = qv::av_frame_alloc();
    frame->width = 8;
    frame->height = 4;
    frame->format = AV_PIX_FMT_BGR24;
    ASSERT_GE(qv::av_frame_get_buffer(frame, 0), 0);
    for (int y = 0; y < 4; ++y) {
        // Each row is 24 bytes, 8 pixels of 3 bytes, filled with 0x40 times the row index.
        std::memset(frame->data[0] + y * frame->linesize[0], 0x40 * y, 24);
    }
    frame->pts = 0;
    AVPacket* pkt = qv::av_packet_alloc();
    ASSERT_GE(qv::avcodec_send_frame(enc, frame), 0);
    ASSERT_GE(qv::avcodec_receive_packet(enc, pkt), 0);
    pkt->stream_index = 0;
    ASSERT_GE(qv::av_interleaved_write_frame(out, pkt), 0);
    ASSERT_GE(qv::av_write_trailer(out), 0);
    qv::av_packet_free(&pkt);
    qv::av_frame_free(&frame);
    qv::avcodec_free_context(&enc);
    qv::avformat_free_context(out);

    ASSERT_TRUE(files.count("frame-1.bmp"));
    const auto& bmp = files["frame-1.bmp"];
    // A BMP header takes 54 bytes, so a longer file also holds pixel data, and it must start with
    // "BM".
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The one written image opened and closed exactly one connection.
    EXPECT_EQ(closes, 1);
}

TEST_F(FFShim, NestedConnectionsHonourWhitelistsAndReportEnd) {
    qvtest::TempDir dir;
    { std::ofstream(dir.File("data.bin"), std::ios::binary) << std::string(100000, 'q'); }
    URLContext* h = nullptr;
    AVIOInterruptCB none{nullptr, nullptr};
    // A plain path opens through the local file protocol, with no options and no interrupt
    // callback.
    ASSERT_GE(qv::ffurl_open_whitelist(&h, dir.File("data.bin").c_str(), AVIO_FLAG_READ, &none, nullptr,
                                       nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(qv::ffurl_seek(h, 0, AVSEEK_SIZE), 100000);
    EXPECT_EQ(qv::ffurl_seek(h, 99990, SEEK_SET), 99990);
    unsigned char buffer[64];
    // 10 bytes remain after position 99990 of 100000, so the read returns 10, and the read after
    // it reports end of file.
    EXPECT_EQ(qv::ffurl_read(h, buffer, sizeof buffer), 10);
    EXPECT_EQ(qv::ffurl_read(h, buffer, sizeof buffer), AVERROR_EOF);
    EXPECT_EQ(qv::ffurl_close(h), 0);

    // The whitelist in the options refuses a local file and a registered scheme alike.
    for (const std::string& url : {dir.File("data.bin"), std::string("memtest:clip.mkv")}) {
        AVDictionary* options = nullptr;
        qv::av_dict_set(&options, "protocol_whitelist", "http,tcp", 0);
        h = nullptr;
        EXPECT_LT(qv::ffurl_open_whitelist(&h, url.c_str(), AVIO_FLAG_READ, &none, &options, nullptr, nullptr,
                                           nullptr),
                  0)
            << url;
        EXPECT_EQ(h, nullptr);
        qv::av_dict_free(&options);
    }
}

TEST_F(FFShim, DictionaryIterationAndArrayOptions) {
    AVDictionary* dict = nullptr;
    qv::av_dict_set(&dict, "a", "1", 0);
    qv::av_dict_set(&dict, "b", "2", 0);
    qv::av_dict_set(&dict, "c", "3", 0);
    std::string seen;
    // Iteration returns entries in insertion order. A null dictionary gives null at once.
    for (const AVDictionaryEntry* e = nullptr; (e = qv::av_dict_iterate(dict, e));) {
        seen += std::string(e->key) + "=" + e->value + ";";
    }
    EXPECT_EQ(seen, "a=1;b=2;c=3;");
    EXPECT_EQ(qv::av_dict_iterate(nullptr, nullptr), nullptr);
    qv::av_dict_free(&dict);

    AVFilterGraph* graph = qv::avfilter_graph_alloc();
    AVFilterContext* sink =
        qv::avfilter_graph_alloc_filter(graph, qv::avfilter_get_by_name("buffersink"), "out");
    ASSERT_NE(sink, nullptr);
    const int formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P};
    // The array is set from index 0 with both pixel formats.
    EXPECT_GE(
        qv::av_opt_set_array(sink, "pix_fmts", AV_OPT_SEARCH_CHILDREN, 0, 2, AV_OPT_TYPE_PIXEL_FMT, formats),
        0);
    // Binary options read back as hexadecimal text of their bytes.
    std::uint8_t* stored = nullptr;
    ASSERT_GE(qv::av_opt_get(sink, "pix_fmts", AV_OPT_SEARCH_CHILDREN, &stored), 0);
    std::string expected;
    // The expected text is the array's bytes in memory order, written as two hex digits each. It
    // is compared ignoring case.
    for (std::size_t i = 0; i < sizeof formats; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", reinterpret_cast<const std::uint8_t*>(formats)[i]);
        expected += hex;
    }
    EXPECT_TRUE(strcasecmp(reinterpret_cast<char*>(stored), expected.c_str()) == 0) << stored;
    qv::av_free(stored);
    // A start index other than 0 fails with ENOSYS. An unknown option name gives
    // AVERROR_OPTION_NOT_FOUND.
    EXPECT_EQ(
        qv::av_opt_set_array(sink, "pix_fmts", AV_OPT_SEARCH_CHILDREN, 1, 1, AV_OPT_TYPE_PIXEL_FMT, formats),
        AVERROR(ENOSYS));
    EXPECT_EQ(qv::av_opt_set_array(sink, "no_such", AV_OPT_SEARCH_CHILDREN, 0, 1, AV_OPT_TYPE_INT, formats),
              AVERROR_OPTION_NOT_FOUND);
    // Freeing the graph also frees the sink filter allocated in it.
    qv::avfilter_graph_free(&graph);
}
