// A fixed set of conversion jobs through the converter (`quorvex convert --cmd`) and through the ffmpeg
// tool with the same arguments, alternating, reporting CPU seconds (user + system of the child) and wall
// time per job with the ratio.
//
//   bench_convert [ROUNDS]     (default 2; the best round of each side counts)
//
// One more job runs the converter in this process (a child started as `bench_convert --video-buffer CMD`)
// with an OnVideoBuffer handler that reads every picture, against the tool with the same arguments.
#include "binding/TAVBitmap.h"
#include "convert/TAVConverter.h"
#include "platform/MainThread.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Cost {
    double cpu = 0;
    double wall = 0;
    bool ok = false;
};

Cost run(const std::vector<std::string>& argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Progress lines and the tool's messages stay out of the table.
        if (int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Cost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += (text.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
    }
    return text;
}

struct Job {
    const char* name;
    std::vector<std::string> args; // without the program name; the output is the last argument
    bool videoBuffer = false;      // through TAVConverter in-process with OnVideoBuffer assigned
};

// The child of a video-buffer job: one conversion through TAVConverter whose handler reads each picture
// (one byte per row), as a drawing handler would before deciding to leave it alone.
int RunWithVideoBuffer(const std::string& command) {
    using namespace quorvex;
    SetMainThread();
    TAVConverter converter(nullptr);
    bool completed = false;
    bool failed = false;
    unsigned checksum = 0;
    converter.OnComplete = [&](TObject*) { completed = true; };
    converter.OnError = [&](TObject*, const std::string&, const std::string&, bool&) { failed = true; };
    converter.OnVideoBuffer = [&](TObject*, const TAVBitmap& bitmap, double, bool& modified) {
        const auto* bytes = static_cast<const unsigned char*>(bitmap.Buffer());
        const std::size_t row = static_cast<std::size_t>(bitmap.VideoWidth()) * 4;
        for (int y = 0; y < bitmap.VideoHeight(); ++y) {
            checksum += bytes[row * static_cast<std::size_t>(y)];
        }
        modified = false;
    };
    converter.Convert(command);
    while (converter.Busy()) {
        CheckSynchronize(50);
    }
    return completed && !failed && checksum != 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--video-buffer") {
        return RunWithVideoBuffer(argv[2]);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const fs::path work = fs::temp_directory_path() / ("qvbench-convert-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string src = (work / "src720.mp4").string();
    const std::string wav = (work / "tone60.wav").string();
    std::fprintf(stderr, "generating inputs in %s\n", work.c_str());
    if (!run({"ffmpeg",
              "-nostdin",
              "-v",
              "error",
              "-y",
              "-f",
              "lavfi",
              "-i",
              "testsrc2=s=1280x720:r=30:d=10",
              "-f",
              "lavfi",
              "-i",
              "sine=d=10:sample_rate=48000",
              "-c:v",
              "libx264",
              "-preset",
              "veryfast",
              "-pix_fmt",
              "yuv420p",
              "-c:a",
              "aac",
              "-shortest",
              src})
             .ok ||
        !run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=60:sample_rate=44100",
              "-ac", "2", wav})
             .ok) {
        std::fprintf(stderr, "cannot generate the inputs\n");
        return 1;
    }
    auto out = [&](const char* name) { return (work / name).string(); };
    const std::vector<Job> jobs = {
        {"decode only", {"-i", src, "-f", "null", "-"}},
        {"x264 ultrafast 720p",
         {"-i", src, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", out("u.mp4")}},
        {"x264 ultrafast 720p + OnVideoBuffer",
         {"-i", src, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", out("uv.mp4")},
         true},
        {"x264 medium 720p",
         {"-i", src, "-c:v", "libx264", "-preset", "medium", "-c:a", "copy", out("m.mp4")}},
        {"PAL DVD",
         {"-i",   src,    "-f",    "dvd",      "-c:v",  "mpeg2video", "-s",          "720x576", "-r",
          "25",   "-b:v", "6000k", "-maxrate", "9000k", "-bufsize",   "1835k",       "-g",      "15",
          "-c:a", "ac3",  "-b:a",  "448k",     "-ar",   "48000",      out("dvd.mpg")}},
        {"stream copy", {"-i", src, "-c", "copy", out("copy.mkv")}},
        {"MP3 from 60 s WAV", {"-i", wav, "-c:a", "libmp3lame", "-b:a", "192k", out("a.mp3")}},
        {"AAC from 60 s WAV", {"-i", wav, "-c:a", "aac", "-b:a", "192k", out("a.m4a")}},
        {"one JPEG at 5 s", {"-ss", "5", "-i", src, "-frames:v", "1", out("p.jpg")}},
        {"480p x264 + AAC",
         {"-i", src, "-s", "854x480", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", out("s.mp4")}},
    };

    std::printf("%-36s %10s %10s %7s   %10s %10s %7s\n", "job", "cpu conv", "cpu tool", "ratio", "wall conv",
                "wall tool", "ratio");
    bool allOk = true;
    for (const Job& job : jobs) {
        Cost mine{1e9, 1e9, true};
        Cost tool{1e9, 1e9, true};
        for (int r = 0; r < rounds; ++r) {
            Cost c = job.videoBuffer ? run({argv[0], "--video-buffer", join(job.args)})
                                     : run({QV_TOOL, "convert", "--cmd", join(job.args)});
            std::vector<std::string> peer{"ffmpeg", "-nostdin", "-v", "error", "-y"};
            peer.insert(peer.end(), job.args.begin(), job.args.end());
            Cost t = run(peer);
            mine = Cost{std::min(mine.cpu, c.cpu), std::min(mine.wall, c.wall), mine.ok && c.ok};
            tool = Cost{std::min(tool.cpu, t.cpu), std::min(tool.wall, t.wall), tool.ok && t.ok};
        }
        allOk = allOk && mine.ok && tool.ok;
        std::printf("%-36s %10.2f %10.2f %7.2f   %10.2f %10.2f %7.2f%s\n", job.name, mine.cpu, tool.cpu,
                    mine.cpu / tool.cpu, mine.wall, tool.wall, mine.wall / tool.wall,
                    mine.ok && tool.ok ? "" : "  (a run failed)");
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return allOk ? 0 : 1;
}
