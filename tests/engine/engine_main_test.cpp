// The conversion entry points while the conversion itself is not built: ffmpeg_main must refuse and say why.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "qvengine.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct LoggedLine {
    int level;
    std::string text;
};

// Guards g_log, since FFmpeg may call the log callback from more than one thread.
std::mutex g_log_mutex;
std::vector<LoggedLine> g_log;

// Formats into a 1024-byte buffer, so vsnprintf truncates longer lines, and stores each call as
// one entry with its level.
void capture_log(void *, int level, const char *fmt, va_list args)
{
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    std::lock_guard lock(g_log_mutex);
    g_log.push_back({level, buf});
}

class EngineMain : public ::testing::Test {
protected:
    // The capture is installed only for this fixture's tests, and TearDown restores the default
    // callback afterwards.
    void SetUp() override { av_log_set_callback(capture_log); }
    void TearDown() override { av_log_set_callback(av_log_default_callback); }
};

TEST_F(EngineMain, RefusesEveryArgumentVectorAndLogsWhy)
{
    char prog[] = "ffmpeg", in_flag[] = "-i", in[] = "in.mkv", out[] = "out.mp4";
    char *argv[] = {prog, in_flag, in, out, nullptr};
    struct Case {
        int argc;
        char **argv;
    } cases[] = {{4, argv}, {1, argv}, {0, nullptr}};

    for (const Case &c : cases) {
        {
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        EXPECT_EQ(ffmpeg_main(c.argc, c.argv, nullptr), AVERROR(ENOSYS)) << "argc=" << c.argc;
        std::lock_guard lock(g_log_mutex);
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].level, AV_LOG_ERROR);
        EXPECT_EQ(g_log[0].text, "conversion engine not available\n");
    }
    // Cleanup is called with a success code and with the failure code; the test only needs it to
    // return.
    ffmpeg_cleanup(0);
    ffmpeg_cleanup(AVERROR(ENOSYS));
}

} // namespace
