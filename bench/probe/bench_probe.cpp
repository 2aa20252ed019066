// Opening a 1080p file and taking one thumbnail from its middle: the probe against the ffmpeg tool doing
// the same (-ss T -i FILE -frames:v 1 -s WxH), alternating, in the same run.
//
//   bench_probe [FILE] [ROUNDS]    (without FILE a 10 s 1080p30 H.264 + AAC clip is generated)
#include "probe/TAVProbe.h"
#include "platform/TBitmap.h"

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
using Clock = std::chrono::steady_clock;

namespace {

// Forks and execs argv with output left on this process's terminal; the child exits with 127 when
// exec fails, and the result is the exit status, or -1 when the child did not exit normally.
int run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Needs a non-empty vector, which rounds >= 1 guarantees; for an even count it takes the upper
// middle, for example index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::temp_directory_path() / ("qvbench-probe-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::string file = argc > 1 ? argv[1] : (work / "clip1080.mp4").string();
    // A non-numeric ROUNDS gives 0 from atoi, which max raises to 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    if (argc <= 1) {
        std::fprintf(stderr, "generating %s\n", file.c_str());
        if (run({"ffmpeg",    "-nostdin", "-v",
                 "error",     "-y",       "-f",
                 "lavfi",     "-i",       "testsrc2=s=1920x1080:r=30:d=10",
                 "-f",        "lavfi",    "-i",
                 "sine=d=10", "-c:v",     "libx264",
                 "-preset",   "veryfast", "-g",
                 "60",        "-pix_fmt", "yuv420p",
                 "-c:a",      "aac",      "-shortest",
                 file}) != 0) {
            std::fprintf(stderr, "cannot generate the clip\n");
            return 1;
        }
    }
    const int width = 320;
    const int height = 180;

    // Constructed outside the loop and the timing, so library loading is not counted in any round.
    quorvex::TAVProbe warmup; // loads the libraries once, as an application does
    std::vector<double> probeMs;
    std::vector<double> toolMs;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        {
            quorvex::TAVProbe probe;
            probe.SetFileName(file);
            probe.SetThumbnailWidth(width);
            probe.SetThumbnailHeight(height);
            probe.SetActive(true);
            if (!probe.Active()) {
                std::fprintf(stderr, "the probe cannot open %s\n", file.c_str());
                return 1;
            }
            // The middle is half the span from StartTime to EndTime, and the tool below always
            // seeks to a fixed 5 s, which is the middle only of the generated 10 s clip.
            probe.SetTimeStamp((probe.EndTime() - probe.StartTime()) / 2);
            if (probe.Bitmap().Empty()) {
                std::fprintf(stderr, "no thumbnail\n");
                return 1;
            }
        }
        probeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        if (run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "5", "-i", file, "-frames:v", "1", "-s",
                 std::to_string(width) + "x" + std::to_string(height), (work / "tool.bmp").string()}) != 0) {
            std::fprintf(stderr, "the ffmpeg tool failed\n");
            return 1;
        }
        toolMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The work folder is removed only on this path; the early error returns leave it behind.
    fs::remove_all(work);

    const double p = median(probeMs);
    const double t = median(toolMs);
    std::printf("open + thumbnail at the middle, %d rounds, median wall time\n", rounds);
    std::printf("  probe        %8.1f ms\n", p);
    std::printf("  ffmpeg tool  %8.1f ms\n", t);
    // Below 1 means the probe is faster; for example, 40 ms against 100 ms prints 0.40.
    std::printf("  ratio        %8.2f (probe / tool; goal <= 0.50)\n", p / t);
    return 0;
}
