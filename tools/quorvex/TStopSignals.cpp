#include "TStopSignals.h"

#include <unistd.h>

#include <atomic>

namespace quorvex::cli {

namespace {

std::atomic<int> GFirstSignal{0};
std::atomic<int> GSignalCount{0};
std::atomic<bool> GAbortOnRepeat{false};
std::atomic<bool> GAbortArmed{false};

// Only a Ctrl-C given after the command said it is stopping ends the process at once. SIGTERM and SIGHUP
// often arrive twice for one request (`timeout` and service managers signal the process and then its whole
// group), and a duplicate that lands before the command has reacted is the same request, not a second one.
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    GFirstSignal.compare_exchange_strong(none, signal);
    if (GSignalCount.fetch_add(1) >= 1 && signal == SIGINT && GAbortOnRepeat.load() && GAbortArmed.load()) {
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
    GAbortArmed = false;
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

void TStopSignals::ArmAbort() noexcept {
    GAbortArmed = true;
}

int TStopSignals::Count() noexcept {
    return GSignalCount.load();
}

} // namespace quorvex::cli
