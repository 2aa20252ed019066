// Inputs and outputs named by a registered URL scheme reach the scheme's callbacks: the engine opens media
// only through the shim's helpers.

#include "EngineRun.h"

#include "qvffshim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

using namespace enginetest;

namespace {

// Named in-memory files behind "memtest:<name>" URLs.
std::mutex g_files_mutex;
// Keyed by the text after "memtest:" and guarded by g_files_mutex. Entries are never erased, and
// std::map nodes stay put, so the string pointers held in MemHandle stay valid for the whole test.
std::map<std::string, std::string> g_files;

// Lives in each URLContext's priv_data: the file's contents and the current read or write
// position.
struct MemHandle {
    std::string *data;
    int64_t pos;
};

// Takes everything after the first colon as the name, so "memtest:in.bmp" looks up "in.bmp". A
// missing name fails with ENOENT for reading but is created empty for writing, and opening for
// writing empties an existing entry.
int mem_open(URLContext *h, const char *url, int flags)
{
    std::lock_guard lock(g_files_mutex);
    const std::string name = std::strchr(url, ':') + 1;
    auto it = g_files.find(name);
    if (it == g_files.end()) {
        if (!(flags & AVIO_FLAG_WRITE))
            return AVERROR(ENOENT);
        it = g_files.emplace(name, std::string()).first;
    }
    if (flags & AVIO_FLAG_WRITE)
        it->second.clear();
    *static_cast<MemHandle *>(h->priv_data) = {&it->second, 0};
    return 0;
}

// Copies at most size bytes from pos. With 10 bytes stored, pos 8 and size 4, it returns 2 and
// then AVERROR_EOF.
int mem_read(URLContext *h, unsigned char *buf, int size)
{
    auto *m = static_cast<MemHandle *>(h->priv_data);
    const int64_t left = static_cast<int64_t>(m->data->size()) - m->pos;
    if (left <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, m->data->data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

// Grows the string to pos + size first, so a write after a seek past the end fills the gap with
// zero bytes.
int mem_write(URLContext *h, const unsigned char *buf, int size)
{
    auto *m = static_cast<MemHandle *>(h->priv_data);
    if (m->data->size() < static_cast<size_t>(m->pos + size))
        m->data->resize(static_cast<size_t>(m->pos + size));
    std::memcpy(m->data->data() + m->pos, buf, static_cast<size_t>(size));
    m->pos += size;
    return size;
}

// AVSEEK_SIZE reports the size without moving. Other modes turn pos into an absolute offset; any
// offset that is not negative is accepted, even one past the end.
int64_t mem_seek(URLContext *h, int64_t pos, int whence)
{
    auto *m = static_cast<MemHandle *>(h->priv_data);
    const int64_t size = static_cast<int64_t>(m->data->size());
    switch (whence) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        pos += m->pos;
        break;
    case SEEK_END:
        pos += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (pos < 0)
        return AVERROR(EINVAL);
    m->pos = pos;
    return pos;
}

// Nothing to free: the data belongs to g_files.
int mem_close(URLContext *)
{
    return 0;
}

// Positional initialisation, so the order must match the URLProtocol declaration. The sizeof entry
// gives each context priv_data room for one MemHandle.
const URLProtocol kMemProtocol = {"memtest", mem_open,  nullptr, mem_read, mem_write,
                                  mem_seek,  mem_close, nullptr, nullptr,  static_cast<int>(sizeof(MemHandle)),
                                  0,         nullptr};

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Real files made by the ffmpeg tool are copied into g_files. The engine reads and writes them
// only through memtest URLs, and each result is written back to disk so that probe can inspect it.
TEST(EngineMainProtocol, ImageToJpegAndVideoToMkvThroughARegisteredScheme)
{
    ASSERT_EQ(ffurl_register_protocol(&kMemProtocol), 0);
    TempDir dir;
    const std::string bmp = dir.File("in.bmp"), clip = dir.File("in.mkv");
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=96x64:d=0.04 -frames:v 1 '" + bmp + "'"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=96x64:r=25:d=1 -c:v mpeg4 '" + clip + "'"));
    {
        std::lock_guard lock(g_files_mutex);
        g_files["in.bmp"] = read_file(bmp);
        g_files["in.mkv"] = read_file(clip);
    }
    struct Case {
        std::vector<std::string> args;
        const char *output, *file, *codec;
    } cases[] = {
        {{"-i", "memtest:in.bmp", "memtest:out.jpg"}, "out.jpg", "shot.jpg", "mjpeg"},
        {{"-i", "memtest:in.mkv", "-vcodec", "mpeg4", "-s", "48x32", "memtest:out.mkv"},
         "out.mkv",
         "clip.mkv",
         "mpeg4"},
    };
    for (const Case &c : cases) {
        EngineRun run;
        run.args = c.args;
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << log.text();
        std::string written;
        {
            std::lock_guard lock(g_files_mutex);
            // operator[] yields an empty string for a name that was never written, which the next
            // assertion catches.
            written = g_files[c.output];
        }
        ASSERT_FALSE(written.empty()) << c.output;
        const std::string copy = dir.File(c.file);
        std::ofstream(copy, std::ios::binary) << written;
        const auto info = probe(copy);
        EXPECT_EQ(info.count("video.codec_name") ? info.at("video.codec_name") : "", c.codec) << c.output;
        // c.output is a bare relative name, so a stray file in the working directory would show
        // the scheme was ignored.
        EXPECT_FALSE(std::filesystem::exists(c.output)) << "the URL was taken for a file name";
    }
}

} // namespace
