// quorvex convert [--profile NAME[:pal|ntsc|film]] [--threads N] IN... -o OUT [--start S] [--duration D]
//                 [--vcodec C] [--acodec C] [--size WxH] [--rate R] [--vf F] [--af F]
//                 [--decoder-option NAME=VALUE]...
// quorvex convert --cmd '<command line>'
#include "CommandHelp.h"
#include "Commands.h"
#include "TConvertArgs.h"
#include "TStopSignals.h"

#include "binding/AVHelpers.h"
#include "convert/TAVConverter.h"
#include "live/TLiveMuxer.h"
#include "platform/MainThread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace quorvex::cli {

namespace {

// Draws the progress bar on a terminal, or writes a plain line whenever the percentage changes.
class ProgressPrinter {
public:
    explicit ProgressPrinter(bool terminal) : FTerminal(terminal), FStart(std::chrono::steady_clock::now()) {}

    void Update(const TAVConverter& converter) {
        int percent = converter.Progress();
        percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        const double speed = elapsed > 0 ? converter.ConvertedDuration() / elapsed : 0.0;
        const double left = percent > 0 ? elapsed * (100 - percent) / percent : -1.0;
        if (FTerminal) {
            const int filled = percent * 30 / 100;
            std::fprintf(stderr, "\r[%s%s] %3d%%  %5.2fx  ETA %s ", std::string(filled, '#').c_str(),
                         std::string(30 - filled, '.').c_str(), percent, speed,
                         ClockText(left, cdSeconds).c_str());
            FDrawn = true;
        } else if (percent != FLastPercent) {
            std::fprintf(stderr, "progress %d%% speed %.2fx left %s\n", percent, speed,
                         ClockText(left, cdSeconds).c_str());
        }
        FLastPercent = percent;
        std::fflush(stderr);
    }

    void Finish() {
        if (FTerminal && FDrawn) {
            std::fputc('\n', stderr);
        }
    }

private:
    bool FTerminal;
    bool FDrawn = false;
    int FLastPercent = -1;
    std::chrono::steady_clock::time_point FStart;
};

} // namespace

int RunConvert(const std::vector<std::string>& args, const TInputAlias& alias, std::int64_t leadToDrop) {
    SetMainThread();
    TAVConverter converter(nullptr);
    std::string command;
    try {
        command = TConvertArgs::Parse(args, converter);
    } catch (const TUsageError& e) {
        PrintUsageError("convert", alias.Apply(e.what()));
        return 2;
    }
    if (leadToDrop > 0 && command.empty()) {
        // Dropped on the output side, which decodes and discards: seeking in the input could land inside
        // the first group of pictures and lose it. The input is read for that much longer.
        TAVConvertOptions& O = converter.ConvertOptions();
        if (O.RecordingTime() != 0) {
            O.SetRecordingTime(O.RecordingTime() + leadToDrop);
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(leadToDrop) / 1000000.0);
        O.OutputOptions().Add(std::string("ss=") + seconds);
    }

    bool completed = false;
    bool failed = false;
    converter.OnComplete = [&](TObject*) { completed = true; };
    converter.OnError = [&](TObject*, const std::string& errorMsg, const std::string& lastLog, bool&) {
        failed = true;
        const std::string text = alias.Apply(errorMsg.empty() ? lastLog : errorMsg);
        std::fprintf(stderr, "\nquorvex convert: %s\n", text.empty() ? "conversion failed" : text.c_str());
    };

    // The first Ctrl-C, SIGTERM or SIGHUP asks the converter to stop cleanly (the output is finished and
    // playable); a second one leaves at once.
    TStopSignals signals(TStopSignals::TRepeat::rAbort);

    ProgressPrinter printer(::isatty(STDERR_FILENO) != 0);
    bool stopRequested = false;
    converter.Convert(command);
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (converter.Busy()) {
        CheckSynchronize(50);
        if (TStopSignals::Received() != 0 && !stopRequested) {
            stopRequested = true;
            // A conversion into "live" may be waiting for room in the live muxer's queues.
            GlobalLiveMuxer->SetActive(false);
            converter.Stop();
            // Armed before the notice, so that a Ctrl-C given after reading it always aborts.
            TStopSignals::ArmAbort();
            std::fprintf(
                stderr,
                "\nquorvex convert: stopping, the output is being finished (press Ctrl-C again to abort)\n");
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDraw >= std::chrono::milliseconds(200)) {
            lastDraw = now;
            printer.Update(converter);
        }
    }
    printer.Update(converter);
    printer.Finish();

    if (stopRequested) {
        std::fprintf(stderr, "quorvex convert: stopped\n");
        return TStopSignals::ExitCode();
    }
    return completed && !failed ? 0 : 1;
}

} // namespace quorvex::cli
