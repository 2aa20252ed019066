// bench_dvd [DISC] [ROUNDS]: disc scan (TDvdInfo), sequential TDvdStream reads of title 1 against plain
// libdvdread reads of the same blocks, and `quorvex dvd ... -o` against the ffmpeg tool on the same bytes, on
// title 1 of DISC and on a 60 s title of moving pictures authored here (bench/disc/make-bench-disc.sh).
// Without DISC the test disc is authored into a temporary folder first.
#include "disc/TDvdInfo.h"
#include "disc/TDvdStream.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void silent(void*, dvd_logger_level_t, const char*, va_list) {}

// Physical block ranges of title 1 (title set 1, program chain 1), all cells.
std::vector<std::pair<std::uint32_t, std::uint32_t>> titleCells(dvd_reader_t* reader) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    ifo_handle_t* ifo = ifoOpen(reader, 1);
    if (ifo && ifo->vts_pgcit) {
        pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            std::uint32_t first = pgc->cell_playback[c].first_sector;
            std::uint32_t last = pgc->cell_playback[c].last_sector;
            cells.emplace_back(first, last);
        }
    }
    if (ifo) {
        ifoClose(ifo);
    }
    return cells;
}

// Runs argv, waits, returns the child's CPU seconds (user + system); -1 on failure.
double cpuOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Converts the pictures of title 1 (with inner = true, of its chapters but the first and the last) with
// `quorvex dvd -o` and the same VOB bytes with the ffmpeg tool, alternating, and prints the CPU seconds of
// both and their ratio.
void convertTitleOne(const std::string& disc, const std::filesystem::path& temp, int rounds, bool inner,
                     const char* what) {
    namespace fs = std::filesystem;
    int chapters = 0;
    {
        quorvex::TDvdInfo info(disc);
        chapters = info.Title(0)->ChapterCount();
    }
    const int first = inner && chapters >= 3 ? 2 : 1;
    const int through = inner && chapters >= 3 ? chapters - 1 : chapters;
    const std::string range = std::to_string(first) + "-" + std::to_string(through);
    quorvex::TDvdStream stream(disc, 1, 1, first, through);
    fs::path vobCopy = temp / "title1.vob";
    {
        std::vector<unsigned char> buffer(32768);
        std::ofstream out(vobCopy, std::ios::binary);
        std::int32_t got = 0;
        while ((got = stream.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()))) > 0) {
            out.write(reinterpret_cast<const char*>(buffer.data()), got);
        }
    }
    std::string tool = std::string(QV_BUILD_BIN_DIR) + "/quorvex";
    std::string out1 = (temp / "a.y4m").string();
    std::string out2 = (temp / "b.y4m").string();
    std::vector<double> cpuOurs, cpuPeer;
    for (int r = 0; r < rounds; ++r) {
        cpuOurs.push_back(cpuOf({tool, "dvd", disc, "--title", "1", "--chapters", range, "-o", out1}));
        cpuPeer.push_back(
            cpuOf({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", vobCopy.string(), "-map", "0:v", out2}));
    }
    std::printf("convert %s, chapters %s, pictures to y4m: quorvex dvd %.3f s CPU, ffmpeg %.3f s CPU, ratio "
                "%.2f (goal <= 1.05)\n",
                what, range.c_str(), median(cpuOurs), median(cpuPeer), median(cpuOurs) / median(cpuPeer));
    // The same pictures: the sizes may differ only by the stream header's tags, not by a picture.
    std::error_code ignored;
    const auto size1 = static_cast<long long>(fs::file_size(out1, ignored));
    const auto size2 = static_cast<long long>(fs::file_size(out2, ignored));
    if (std::llabs(size1 - size2) > 1024) {
        std::printf("  the two outputs differ in size: %lld against %lld bytes\n", size1, size2);
    }
    fs::remove(vobCopy);
    fs::remove(out1);
    fs::remove(out2);
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path temp = fs::temp_directory_path() / ("qv-bench-dvd-" + std::to_string(::getpid()));
    fs::create_directories(temp);
    std::string disc = argc > 1 ? argv[1] : "";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (disc.empty()) {
        std::string script = std::string(QV_SOURCE_DIR) + "/tests/disc/make-test-disc.sh";
        if (cpuOf({"bash", script, temp.string()}) < 0) {
            std::fprintf(stderr, "bench_dvd: authoring the test disc failed\n");
            return 1;
        }
        disc = (temp / "disc.iso").string();
    }
    try {
        // Scan.
        { quorvex::TDvdInfo warm(disc); }
        std::vector<double> scans;
        int titles = 0;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            quorvex::TDvdInfo info(disc);
            scans.push_back(secondsSince(t) * 1000);
            titles = info.TitleCount();
        }
        int chapters = 0;
        {
            quorvex::TDvdInfo info(disc);
            chapters = info.Title(0)->ChapterCount();
        }
        std::printf("scan (TDvdInfo, %d titles): median %.1f ms over %d rounds\n", titles, median(scans),
                    rounds);

        // Sequential reads of title 1, repeated to about 64 MB per side, alternating.
        dvd_logger_cb logger{silent};
        dvd_reader_t* reader = DVDOpen2(nullptr, &logger, disc.c_str());
        auto cells = titleCells(reader);
        dvd_file_t* vob = DVDOpenFile(reader, 1, DVD_READ_TITLE_VOBS);
        quorvex::TDvdStream stream(disc, 1, 1, 1, chapters);
        std::int64_t size = stream.GetSize();
        int repeats =
            static_cast<int>(std::max<std::int64_t>(1, (64 << 20) / std::max<std::int64_t>(size, 1)));
        std::vector<unsigned char> buffer(512 * 2048);
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            for (int k = 0; k < repeats; ++k) {
                stream.Seek(0, quorvex::TSeekOrigin::soBeginning);
                while (stream.Read(buffer.data(), 32768) > 0) {
                }
            }
            ours.push_back(secondsSince(t));
            t = Clock::now();
            for (int k = 0; k < repeats; ++k) {
                for (auto [first, last] : cells) {
                    for (std::uint32_t s = first; s <= last; s += 512) {
                        std::size_t n = std::min<std::uint32_t>(512, last - s + 1);
                        DVDReadBlocks(vob, static_cast<int>(s), n, buffer.data());
                    }
                }
            }
            plain.push_back(secondsSince(t));
        }
        DVDCloseFile(vob);
        DVDClose(reader);
        double mb = static_cast<double>(size) * repeats / 1e6;
        std::printf("read title 1 (%.2f MB x %d): TDvdStream %.0f MB/s, libdvdread %.0f MB/s, ratio %.2f "
                    "(goal >= 0.5)\n",
                    static_cast<double>(size) / 1e6, repeats, mb / median(ours), mb / median(plain),
                    median(plain) / median(ours));

        convertTitleOne(disc, temp, rounds, false, "test disc, title 1");
        // A title of moving pictures long enough that the programs' start-up does not dominate.
        const std::string script = std::string(QV_SOURCE_DIR) + "/bench/disc/make-bench-disc.sh";
        const fs::path longDisc = temp / "long";
        fs::create_directories(longDisc);
        if (cpuOf({"bash", script, longDisc.string(), "60"}) < 0) {
            std::fprintf(stderr, "bench_dvd: authoring the 60 s disc failed\n");
        } else {
            convertTitleOne((longDisc / "disc.iso").string(), temp, std::min(rounds, 3), true, "60 s title");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_dvd: %s\n", e.what());
        fs::remove_all(temp);
        return 1;
    }
    fs::remove_all(temp);
    return 0;
}
