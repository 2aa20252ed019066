#include "TStopSignals.h"

#include <atomic>

namespace quorvex::cli {

namespace {

std::atomic<int> GFirstSignal{0};
std::atomic<int> GSignalCount{0};

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    GFirstSignal.compare_exchange_strong(none, signal);
    GSignalCount.fetch_add(1);
}

} // namespace

TStopSignals::TStopSignals() {
    GFirstSignal = 0;
    GSignalCount = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FPreviousInt);
    sigaction(SIGTERM, &action, &FPreviousTerm);
}

TStopSignals::~TStopSignals() {
    sigaction(SIGINT, &FPreviousInt, nullptr);
    sigaction(SIGTERM, &FPreviousTerm, nullptr);
}

int TStopSignals::Received() noexcept {
    return GFirstSignal.load();
}

int TStopSignals::Count() noexcept {
    return GSignalCount.load();
}

} // namespace quorvex::cli
