#include "TStopSignals.h"

#include <unistd.h>

#include <atomic>

namespace quorvex::cli {

namespace {

std::atomic<int> GFirstSignal{0};
std::atomic<int> GSignalCount{0};
std::atomic<bool> GAbortOnRepeat{false};

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    GFirstSignal.compare_exchange_strong(none, signal);
    if (GSignalCount.fetch_add(1) >= 1 && GAbortOnRepeat.load()) {
        static const char text[] = "\nquorvex: aborted\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + GFirstSignal.load());
    }
}

} // namespace

TStopSignals::TStopSignals(TRepeat repeat) {
    GFirstSignal = 0;
    GSignalCount = 0;
    GAbortOnRepeat = repeat == TRepeat::rAbort;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FPreviousInt);
    sigaction(SIGTERM, &action, &FPreviousTerm);
    sigaction(SIGHUP, &action, &FPreviousHup);
}

TStopSignals::~TStopSignals() {
    sigaction(SIGINT, &FPreviousInt, nullptr);
    sigaction(SIGTERM, &FPreviousTerm, nullptr);
    sigaction(SIGHUP, &FPreviousHup, nullptr);
}

int TStopSignals::Received() noexcept {
    return GFirstSignal.load();
}

int TStopSignals::Count() noexcept {
    return GSignalCount.load();
}

} // namespace quorvex::cli
