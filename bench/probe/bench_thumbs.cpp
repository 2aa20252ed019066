// Thumbnails of a collection of mixed media, one per file at 10 % of its duration, 256 pixels wide:
// `quorvex thumbs DIR -o OUT` against `ffmpegthumbnailer -i FILE -o OUT -s 256 -t 10%` (one process per
// file), alternating over the rounds. Ours runs once per kind's folder (the rows by kind) and once over
// one folder holding all 60 files (the goal's figure). CPU time is the children's user + system time;
// the medians over the rounds are printed per file with the ratio ours / peer, and how far our pictures
// lie from the peer's (mean absolute difference of the pixels, 0..255).
//
//   bench_thumbs [QUORVEX] [ROUNDS] [CACHE_DIR]
//
// The 60 files are generated once into CACHE_DIR (default: qvbench-thumbs-cache in the temporary folder)
// and reused by later runs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Usage {
    double cpu = 0;  // s, user + system of the child
    double wall = 0; // s
    bool ok = false;
};

// Runs argv with its output (stdout, stderr) thrown away or into outFile.
Usage run(const std::vector<std::string>& argv, const std::string& outFile = "") {
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        const int out =
            open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out >= 0) {
            dup2(out, 1);
        }
        if (null >= 0) {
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
    Usage usage;
    if (pid < 0) {
        return usage;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    usage.wall = std::chrono::duration<double>(Clock::now() - start).count();
    usage.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Kind {
    const char* name;
    const char* extension;
    // ffmpeg arguments for file i (after "-nostdin -v error -y")
    std::vector<std::string> (*args)(int i);
};

std::string sizeOf(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

std::vector<std::string> source(int i, int w, int h, const std::string& rate, int seconds) {
    // Two moving patterns and several lengths, so the files are not ten copies of one.
    const std::string pattern = i % 2 == 0 ? "testsrc2" : "testsrc";
    return {"-f", "lavfi",
            "-i", pattern + "=s=" + sizeOf(w, h) + ":r=" + rate,
            "-f", "lavfi",
            "-i", "sine=f=" + std::to_string(300 + 50 * i) + ":r=48000",
            "-t", std::to_string(seconds)};
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Kind GKinds[] = {
    {"h264-aac-mp4", "mp4",
     [](int i) {
         return join(source(i, 1280, 720, "30", 8 + i % 3), {"-c:v", "libx264", "-preset", "veryfast", "-g",
                                                             "120", "-pix_fmt", "yuv420p", "-c:a", "aac"});
     }},
    {"hevc-mkv", "mkv",
     [](int i) {
         return join(source(i, 960, 540, "25", 6 + i % 3),
                     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-c:a",
                      "libopus"});
     }},
    {"vp9-webm", "webm",
     [](int i) {
         return join(source(i, 640, 360, "30", 6 + i % 3),
                     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M", "-g",
                      "90", "-c:a", "libopus"});
     }},
    {"mpeg2-ts", "ts",
     [](int i) {
         return join(source(i, 720, 576, "25", 6 + i % 3),
                     {"-c:v", "mpeg2video", "-b:v", "6M", "-g", "12", "-bf", "2", "-flags", "+ilme+ildct",
                      "-c:a", "mp2", "-f", "mpegts"});
     }},
    {"h264-4k-mp4", "mp4",
     [](int i) {
         return join(source(i, 3840, 2160, "30", 3 + i % 2), {"-c:v", "libx264", "-preset", "ultrafast", "-g",
                                                              "60", "-pix_fmt", "yuv420p", "-c:a", "aac"});
     }},
    {"mp3-cover", "mp3",
     [](int i) {
         const std::string seconds = std::to_string(20 + i);
         return std::vector<std::string>{"-f",
                                         "lavfi",
                                         "-i",
                                         "sine=f=440:d=" + seconds,
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=s=600x600:d=1",
                                         "-map",
                                         "0:a",
                                         "-map",
                                         "1:v",
                                         "-frames:v",
                                         "1",
                                         "-c:a",
                                         "libmp3lame",
                                         "-c:v",
                                         "mjpeg",
                                         "-disposition:v",
                                         "attached_pic",
                                         "-id3v2_version",
                                         "3"};
     }},
};

constexpr int GPerKind = 10;

bool generate(const fs::path& cache) {
    for (const Kind& kind : GKinds) {
        const fs::path folder = cache / kind.name;
        fs::create_directories(folder);
        for (int i = 0; i < GPerKind; ++i) {
            const fs::path file = folder / ("clip" + std::to_string(i) + "." + kind.extension);
            if (fs::exists(file) && fs::file_size(file) > 0) {
                continue;
            }
            std::fprintf(stderr, "generating %s\n", file.c_str());
            std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
            argv = join(argv, kind.args(i));
            const fs::path partial = folder / (".partial." + std::string(kind.extension));
            argv.push_back(partial.string());
            if (!run(argv).ok) {
                std::fprintf(stderr, "cannot generate %s\n", file.c_str());
                return false;
            }
            fs::rename(partial, file);
        }
    }
    return true;
}

std::vector<fs::path> filesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A 24-bit BMP's pixels, top row first, without padding; empty when it cannot be read.
std::vector<unsigned char> readBmp(const fs::path& file, int& width, int& height) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54) {
        return {};
    }
    auto le32 = [&](std::size_t at) {
        return static_cast<int>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    const int offset = le32(10);
    width = le32(18);
    const int rawHeight = le32(22);
    height = std::abs(rawHeight);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (bytes.size() < static_cast<std::size_t>(offset) + stride * static_cast<std::size_t>(height)) {
        return {};
    }
    std::vector<unsigned char> pixels;
    for (int row = 0; row < height; ++row) {
        const int stored = rawHeight > 0 ? height - 1 - row : row;
        const auto* p = bytes.data() + offset + stride * static_cast<std::size_t>(stored);
        pixels.insert(pixels.end(), p, p + width * 3);
    }
    return pixels;
}

// A picture as BGR pixels of width x height: the peer's PNG (ffmpeg scales it when its size differs by
// rounding), or with seconds >= 0 the ffmpeg tool's picture of a media file at that time.
std::vector<unsigned char> readPicture(const fs::path& file, int width, int height, const fs::path& work,
                                       double seconds = -1) {
    const fs::path raw = work / "picture.raw";
    // Decoded from the start and picked by time stamp: the tool's -ss lands a few pictures off in transport
    // streams, whose timeline the tool also shifts by the distance of the video's start from the sound's
    // (10 ms in these files); half a picture of tolerance takes the same picture.
    const std::string pick = seconds >= 0 ? "select=gte(t\\," + std::to_string(seconds - 0.015) + ")," : "";
    const std::vector<std::string> argv{"ffmpeg",      "-nostdin", "-v",
                                        "error",       "-y",       "-i",
                                        file.string(), "-vf",      pick + "scale=" + sizeOf(width, height),
                                        "-frames:v",   "1",        "-f",
                                        "rawvideo",    "-pix_fmt", "bgr24",
                                        raw.string()};
    if (!run(argv).ok) {
        return {};
    }
    std::ifstream in(raw, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Mean absolute difference (0..255); 255 when the pictures cannot be compared.
double difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.empty() || a.size() != b.size()) {
        return 255;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

} // namespace

int main(int argc, char** argv) {
    const std::string quorvex = argc > 1 ? argv[1] : "build/bin/quorvex";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path cache = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "qvbench-thumbs-cache";
    if (!generate(cache)) {
        return 1;
    }
    // The whole collection in one folder (links to the files), for one process doing all of it.
    const fs::path all = cache / "all";
    fs::create_directories(all);
    for (const Kind& kind : GKinds) {
        for (const fs::path& file : filesOf(cache / kind.name)) {
            const fs::path link = all / (std::string(kind.name) + "-" + file.filename().string());
            if (!fs::exists(link)) {
                fs::create_symlink(file, link);
            }
        }
    }
    const fs::path work = fs::temp_directory_path() / ("qvbench-thumbs-" + std::to_string(getpid()));
    const fs::path ours = work / "ours";
    const fs::path peer = work / "peer";

    std::map<std::string, std::vector<double>> oursCpu, peerCpu, oursWall, peerWall;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(work);
        fs::create_directories(ours);
        fs::create_directories(peer);
        double oursTotal = 0, peerTotal = 0, oursWallTotal = 0, peerWallTotal = 0;
        for (const Kind& kind : GKinds) {
            const fs::path folder = cache / kind.name;
            const Usage u = run({quorvex, "thumbs", folder.string(), "-o", (ours / kind.name).string(),
                                 "--width", "256", "--share", "10"});
            if (!u.ok) {
                std::fprintf(stderr, "quorvex thumbs failed on %s\n", folder.c_str());
                ++failures;
            }
            oursCpu[kind.name].push_back(u.cpu);
            oursWall[kind.name].push_back(u.wall);
            oursTotal += u.cpu;
            oursWallTotal += u.wall;

            double cpu = 0, wall = 0;
            fs::create_directories(peer / kind.name);
            for (const fs::path& file : filesOf(folder)) {
                const Usage p = run({"ffmpegthumbnailer", "-i", file.string(), "-o",
                                     (peer / kind.name / (file.filename().string() + ".png")).string(), "-s",
                                     "256", "-t", "10%"});
                if (!p.ok) {
                    std::fprintf(stderr, "ffmpegthumbnailer failed on %s\n", file.c_str());
                }
                cpu += p.cpu;
                wall += p.wall;
            }
            peerCpu[kind.name].push_back(cpu);
            peerWall[kind.name].push_back(wall);
            peerTotal += cpu;
            peerWallTotal += wall;
        }
        // All 60 in one process, as a file manager's thumbnailer service would do them.
        const Usage whole = run({quorvex, "thumbs", all.string(), "-o", (ours / "all").string(), "--width",
                                 "256", "--share", "10"},
                                (work / "times.txt").string());
        if (!whole.ok) {
            std::fprintf(stderr, "quorvex thumbs failed on %s\n", all.c_str());
            ++failures;
        }
        oursCpu["one folder"].push_back(whole.cpu);
        oursWall["one folder"].push_back(whole.wall);
        peerCpu["one folder"].push_back(peerTotal);
        peerWall["one folder"].push_back(peerWallTotal);
        oursCpu["by kind"].push_back(oursTotal);
        peerCpu["by kind"].push_back(peerTotal);
        oursWall["by kind"].push_back(oursWallTotal);
        peerWall["by kind"].push_back(peerWallTotal);
        std::fprintf(stderr, "round %d: CPU ours %.2f s (one folder %.2f s), peer %.2f s\n", round + 1,
                     oursTotal, whole.cpu, peerTotal);
    }

    std::printf(
        "thumbnails at 10 %%, 256 px wide, %d files per kind, %d rounds, medians; CPU and wall per file\n",
        GPerKind, rounds);
    std::printf("%-14s %10s %10s %7s %10s %10s %7s %9s %9s\n", "kind", "CPU ours", "CPU peer", "ratio",
                "wall ours", "wall peer", "ratio", "vs peer", "vs tool");
    // Our pictures' times from the last round's one-folder run: "OUTDIR/KIND-NAME.bmp SECONDS".
    std::map<std::string, double> times;
    {
        std::ifstream list(work / "times.txt");
        std::string path;
        double seconds = 0;
        while (list >> path >> seconds) {
            const std::string name = fs::path(path).filename().string();
            times[name.substr(0, name.size() - 4)] = seconds;
        }
    }
    std::vector<std::string> names;
    for (const Kind& kind : GKinds) {
        names.push_back(kind.name);
    }
    names.push_back("by kind");
    names.push_back("one folder");
    for (const std::string& name : names) {
        const bool total = name == "by kind" || name == "one folder";
        const double count = total ? GPerKind * static_cast<double>(std::size(GKinds)) : GPerKind;
        const double oc = median(oursCpu[name]) / count * 1000, pc = median(peerCpu[name]) / count * 1000;
        const double ow = median(oursWall[name]) / count * 1000, pw = median(peerWall[name]) / count * 1000;
        // The last round's pictures: how far ours lie from the peer's, and from the ffmpeg tool's decoding
        // at the time our picture has (quorvex thumbs prints it beside each thumbnail).
        double worst = 0;
        double worstTool = 0;
        if (!total) {
            for (const fs::path& file : filesOf(cache / name)) {
                int w = 0, h = 0;
                const std::string base = file.filename().string();
                const auto mine = readBmp(ours / name / (base + ".bmp"), w, h);
                worst =
                    std::max(worst, difference(mine, readPicture(peer / name / (base + ".png"), w, h, work)));
                const std::string link = std::string(name) + "-" + base;
                const double seconds = times.count(link) ? times[link] : -1;
                worstTool = std::max(
                    worstTool, seconds < 0 ? 255 : difference(mine, readPicture(file, w, h, work, seconds)));
            }
        }
        std::printf("%-14s %8.1fms %8.1fms %7.2f %8.1fms %8.1fms %7.2f %9.1f %9.1f\n", name.c_str(), oc, pc,
                    oc / pc, ow, pw, ow / pw, worst, worstTool);
    }
    std::printf(
        "by kind: one process per kind's folder; one folder: one process for all %d files (the goal:\n"
        "CPU ratio <= 0.50). vs peer: the largest mean absolute pixel difference (0..255) of a kind's files\n"
        "from the peer's picture (it takes the key frame before the time, we the nearest picture, so moving\n"
        "pictures differ); vs tool: from the ffmpeg tool's picture at the time ours has\n",
        GPerKind * static_cast<int>(std::size(GKinds)));
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
