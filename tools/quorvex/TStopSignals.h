// Ctrl-C (SIGINT), SIGTERM and SIGHUP as stop requests of a command: while an instance lives, the signals are
// recorded instead of ending the process, and the command's loop asks Received() and ends cleanly (for a
// conversion: its output finished and playable). A command stopped this way exits with ExitCode(), 128 +
// the first signal's number (130, 143, 129). The previous handlers come back on destruction. One instance
// at a time, on the main thread.
#pragma once

#include <csignal>

namespace quorvex::cli {

class TStopSignals {
public:
    // What a signal after the first does: only counted, or, for a Ctrl-C after ArmAbort(), the process ends
    // at once (a conversion's second Ctrl-C, for someone who would rather lose the output than wait for its
    // end).
    enum class TRepeat { rCount, rAbort };

    explicit TStopSignals(TRepeat repeat = TRepeat::rCount);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal received (SIGINT, SIGTERM or SIGHUP), or 0.
    static int Received() noexcept;
    // From now on a further Ctrl-C aborts (with TRepeat::rAbort): called once the command has said that it is
    // stopping, so that a duplicate of the first request does not count as a second one.
    static void ArmAbort() noexcept;
    // How many signals arrived.
    static int Count() noexcept;
    // The exit code of a command that a signal stopped: 128 + the signal's number.
    static int ExitCode() noexcept { return 128 + Received(); }

private:
    struct sigaction FPreviousInt {};
    struct sigaction FPreviousTerm {};
    struct sigaction FPreviousHup {};
};

} // namespace quorvex::cli
