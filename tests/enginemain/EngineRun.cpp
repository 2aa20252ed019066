/*
 * Runs the engine's ffmpeg_main once, with C callbacks that record what they see into the
 * EngineRun passed as owner, and wraps the ffmpeg and ffprobe command-line tools to make fixtures
 * and read results back. Each callback casts owner back to its EngineRun and updates counters.
 * check_state also lets the test's state function replace the engine's value. ErrorLog swaps the
 * process-wide av_log callback for one that appends to a single string shared by every instance
 * and guarded by a mutex. The file helpers run the tools through a shell and parse their text
 * output.
 */
#include "EngineRun.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace enginetest {

namespace {

EngineRun *self(void *owner)
{
    return static_cast<EngineRun *>(owner);
}

void cb_state(void *owner, int32_t *state)
{
    EngineRun *r = self(owner);
    r->state_polls++;
    // With no state function the engine's value is left as it is; the poll is still counted.
    if (r->state) {
        const int32_t v = r->state(*r);
        if (v)
            *state = v;
    }
}
void cb_progress(void *owner, double converted, double total)
{
    self(owner)->progress.emplace_back(converted, total);
}
void cb_video(void *owner, AVFrame *frame, double, int32_t *modified)
{
    EngineRun *r = self(owner);
    r->video_frames++;
    // Without on_video the frame is counted but modified stays untouched.
    if (r->on_video && r->on_video(frame))
        *modified = 1;
}
void cb_audio(void *owner, AVFrame *frame, double)
{
    EngineRun *r = self(owner);
    r->audio_frames++;
    r->audio_samples += frame->nb_samples;
}
void cb_finish(void *owner)
{
    self(owner)->finishes++;
}
void cb_error(void *owner)
{
    EngineRun *r = self(owner);
    // error_before_finish starts true and is cleared only by an error arriving after at least one
    // finish.
    r->errors++;
    if (r->finishes)
        r->error_before_finish = false;
}

std::mutex g_log_mutex;
std::string g_errors;
std::atomic<int> g_log_level{AV_LOG_ERROR};

void capture(void *, int level, const char *fmt, va_list args)
{
    // av_log levels grow as severity falls, so only messages at the threshold or more severe are
    // kept.
    if (level > g_log_level)
        return;
    std::string line(2048, '\0');
    // vsnprintf returns the length the whole message would need. A 3000-character message gives n
    // = 3000, and the resize then cuts it to 2047 characters. A negative n, which is an encoding
    // failure, leaves nothing.
    const int n = std::vsnprintf(line.data(), line.size(), fmt, args);
    line.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), line.size() - 1));
    std::lock_guard lock(g_log_mutex);
    g_errors += line;
}

std::string run_capture(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    // If the command cannot be started, the result is empty, as it is for a tool that printed
    // nothing. The exit status is ignored.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace

int EngineRun::run()
{
    // argv[0] is the program name, so args holds only the options. The argv pointers point into
    // all, which outlives the ffmpeg_main call.
    std::vector<std::string> all{"Vurareda.exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    EncodeCallback cb{};
    cb.owner = this;
    cb.flip = 1;
    cb.rgb = 1;
    cb.check_state = cb_state;
    cb.encode_progress = cb_progress;
    // A hand-over that is not wanted is passed as null, so its counters stay zero.
    cb.video_buffer = want_video ? cb_video : nullptr;
    cb.audio_buffer = want_audio ? cb_audio : nullptr;
    cb.finish = cb_finish;
    cb.do_error = cb_error;
    result = ffmpeg_main(static_cast<int>(argv.size()), argv.data(), &cb);
    return result;
}

ErrorLog::ErrorLog(int level)
{
    // The level is set before the callback is installed, so the first captured line already uses
    // it.
    g_log_level = level;
    {
        std::lock_guard lock(g_log_mutex);
        // Text from an earlier ErrorLog is dropped, so text() covers only this instance's
        // lifetime.
        g_errors.clear();
    }
    av_log_set_callback(capture);
}

ErrorLog::~ErrorLog()
{
    // The default callback is restored, but the captured text stays until the next ErrorLog is
    // constructed.
    av_log_set_callback(av_log_default_callback);
}

std::string ErrorLog::text() const
{
    std::lock_guard lock(g_log_mutex);
    return g_errors;
}

bool make_media(const std::string &args)
{
    // -y overwrites an existing output, and the result is true only for exit status 0.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -v error -y " + args;
    return std::system(cmd.c_str()) == 0;
}

std::map<std::string, std::string> probe(const std::string &file)
{
    std::map<std::string, std::string> m;
    const std::string out = run_capture("ffprobe -v error -show_format -show_streams -of flat '" + file + "'");
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string v = line.substr(eq + 1);
        // Strips the quotes flat output puts around strings: streams.stream.0.codec_name="h264"
        // stores h264.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        m[line.substr(0, eq)] = v;
    }
    // "video.codec_name", "audio.sample_rate", ...: the first stream of each kind, wherever it stands.
    for (int i = 0;; i++) {
        const std::string prefix = "streams.stream." + std::to_string(i) + ".";
        auto type = m.find(prefix + "codec_type");
        if (type == m.end())
            break;
        const std::string alias = type->second + ".";
        // The first stream of a kind wins. With streams video, audio, audio, stream 2 is skipped
        // because audio.codec_type already exists.
        if (m.count(alias + "codec_type"))
            continue;
        std::map<std::string, std::string> extra;
        // lower_bound plus the starts-with test walks the contiguous keys of one stream. The
        // trailing dot in the prefix keeps stream 1 from matching stream 10's keys.
        for (auto it = m.lower_bound(prefix); it != m.end() && it->first.rfind(prefix, 0) == 0; ++it)
            extra[alias + it->first.substr(prefix.size())] = it->second;
        // Collecting into extra first keeps the range being walked unchanged, and insert never
        // overwrites an existing key.
        m.insert(extra.begin(), extra.end());
    }
    return m;
}

std::vector<uint8_t> first_picture_rgb(const std::string &file, int w, int h)
{
    const std::string out =
        run_capture("ffmpeg -nostdin -v error -i '" + file + "' -frames:v 1 -vf scale=" + std::to_string(w) + ":" +
                    std::to_string(h) + ":flags=area -f rawvideo -pix_fmt rgb24 -");
    // rgb24 gives w*h*3 bytes, so a 2x2 picture yields 12. A failed decode yields none.
    return {out.begin(), out.end()};
}

std::vector<double> chapter_starts(const std::string &file)
{
    std::vector<double> starts;
    const std::string out = run_capture("ffprobe -v error -show_entries chapter=start_time -of csv=p=0 '" + file + "'");
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        // Empty lines, such as a trailing newline, add no start.
        if (end > pos)
            starts.push_back(std::atof(out.substr(pos, end - pos).c_str()));
        pos = end + 1;
    }
    return starts;
}

bool decodes_cleanly(const std::string &file)
{
    // stderr is sent into the captured output and -xerror stops at the first error, so any printed
    // message means a failed decode.
    const std::string out = run_capture("ffmpeg -nostdin -v error -xerror -i '" + file + "' -f null - 2>&1");
    return out.empty();
}

} // namespace enginetest
