// qvdvdcheck DISC: opens the disc's navigation tables the way libqvdvdnav.so does (the video manager, then
// every title set the manager declares, main file or backup) and prints "ok" on standard output once all of
// them have been parsed and freed again.
//
// The disc reader runs it in a child process before it opens a disc itself: libdvdread can abort (a freed
// block freed again), overrun or hang on hostile tables, and doing that here costs only this process. Any
// other ending (a signal, a sanitizer report, no "ok" within the reader's time limit) means the host must
// not open the disc. Exit codes: 0 after "ok", 2 for a wrong command line.
extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>

namespace {

// Ends this process if the reader that started it is gone, or if the tables keep it longer than this; the
// reader gives up (and kills it) sooner.
constexpr unsigned kOwnLimitSeconds = 60;

// libdvdread's messages are of no use here: the verdict is whether this process survives.
[[gnu::format(printf, 3, 0)]] void quiet(void*, dvd_logger_level_t, const char*, va_list) noexcept {}

const dvd_logger_cb kQuiet = {quiet};

void openTables(const char* path) {
    dvd_reader_t* reader = DVDOpen2(nullptr, &kQuiet, path);
    if (!reader) {
        return; // no disc: nothing to parse
    }
    char volume[33] = {};
    DVDUDFVolumeInfo(reader, volume, sizeof volume, nullptr, 0);
    if (ifo_handle_t* vmg = ifoOpen(reader, 0)) {
        const int sets = vmg->vmgi_mat ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
        for (int n = 1; n <= sets; ++n) {
            if (ifo_handle_t* vts = ifoOpen(reader, n)) {
                ifoClose(vts);
            }
        }
        ifoClose(vmg);
    }
    DVDClose(reader);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvdvdcheck DISC\n");
        return 2;
    }
    const pid_t reader = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != reader) {
        return 0; // the reader is already gone: nobody waits for the answer
    }
    alarm(kOwnLimitSeconds);
    openTables(argv[1]);
    std::fputs("ok\n", stdout);
    std::fflush(stdout);
    return 0;
}

// Sanitizer builds: libdvdread asks calloc for absurd sizes on scribbled tables and copes with the null a
// normal build returns; the check must answer as the normal build does.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
