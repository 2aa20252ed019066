// Ctrl-C (SIGINT) and SIGTERM as stop requests of a command: while an instance lives, the signals are
// recorded instead of ending the process, and the command's loop asks Received() and ends cleanly.
// The previous handlers come back on destruction. One instance at a time, on the main thread.
#pragma once

#include <csignal>

namespace quorvex::cli {

class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal received (SIGINT or SIGTERM), or 0.
    static int Received() noexcept;
    // How many signals arrived.
    static int Count() noexcept;
    // The exit code of a command that a signal stopped: 128 + the signal's number.
    static int ExitCode() noexcept { return 128 + Received(); }

private:
    struct sigaction FPreviousInt {};
    struct sigaction FPreviousTerm {};
};

} // namespace quorvex::cli
