/*
 * Runs conversions for the converter. Convert stores either one command line or a command list,
 * and StartWorker hands a copy to a self-freeing TAVConvertThread. MakeCmd turns the option model
 * and the file lists into command text. The engine calls the static *Proc callbacks with the
 * converter as owner; they record durations in atomics and pass events to the main thread through
 * RunHandler or Synchronize. FState is the control word that the main thread writes and
 * CheckStateProc reads back to the engine, and FActiveWorkers counts live workers so the
 * destructor can wait for them.
 */
#include "convert/TAVConverter.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/TAVBitmap.h"
#include "binding/avlib.h"
#include "convert/TAVConvertThread.h"
#include "platform/Exception.h"
#include "platform/MainThread.h"
#include "platform/SysUtils.h"
#include "platform/TThread.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quorvex {

namespace {

// Progress reports of all converters together; never reset.
std::atomic<std::int64_t> GProgressCounter{0};

// A number with exactly two decimals and '.' as separator, whatever the locale.
std::string FormatFloat(double value) {
    // Fixed notation with precision 2 gives 25 as "25.00" and 29.97 as "29.97". A value whose
    // fixed form does not fit in 64 characters falls back to "0.00".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) {
        return "0.00";
    }
    return std::string(buffer, result.ptr);
}

// Start time as "hh:nn:ss": µs rounded to milliseconds, the milliseconds dropped, hours within one day.
std::string FormatStartTime(std::int64_t microseconds) {
    // 3 723 600 400 µs rounds to 3 723 600 ms, which is 3723 s and prints "01:02:03". 1 999 600 µs
    // rounds up to 2000 ms, giving "00:00:02". 90 000 s prints "01:00:00" because of the % 24.
    const std::int64_t ms = std::llround(static_cast<double>(microseconds) / 1000.0);
    std::int64_t seconds = ms / 1000;
    // A negative start prints as "00:00:00".
    if (seconds < 0) {
        seconds = 0;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>((seconds / 3600) % 24),
                  static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
    return buffer;
}

// Microseconds as exact decimal seconds ("1.500000", "-0.250000"), whatever the locale.
std::string FormatSeconds(std::int64_t microseconds) {
    // The magnitude is negated in unsigned arithmetic, so the most negative int64 cannot overflow.
    // -250000 gives "-0.250000" and 1500000 gives "1.500000".
    const std::uint64_t magnitude = microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds)
                                                     : static_cast<std::uint64_t>(microseconds);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%06llu", microseconds < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000000),
                  static_cast<unsigned long long>(magnitude % 1000000));
    return buffer;
}

// text between double quotes, its own double quotes doubled, so the command-line cutter gives it back
// unchanged as one argument whatever it contains.
std::string Quoted(const std::string& text) {
    // a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

// Text made only of whitespace counts as blank.
bool Blank(const std::string& text) {
    return Trim(text).empty();
}

// Largest of the stored value and candidate, for a value only the worker writes.
void StoreMax(std::atomic<double>& target, double candidate) {
    // On failure, compare_exchange_weak reloads current. The loop ends once candidate is no longer
    // larger, so the value only grows until Reset.
    double current = target.load();
    while (candidate > current && !target.compare_exchange_weak(current, candidate)) {
    }
}

} // namespace

TAVConverter::TAVConverter(TComponent* Owner) : TComponent(Owner) {
    // The libraries are loaded only at run time, not while the owner is designing.
    if (!IsDesigning()) {
        LoadLibs();
    }
}

TAVConverter::~TAVConverter() {
    // Stop first, so that CheckStateProc hands the engine the stop request.
    Stop();
    while (FActiveWorkers.load() > 0) {
        // A worker may be blocked in Synchronize waiting for the main thread. Without pumping
        // here, the main thread would wait forever.
        if (IsMainThread()) {
            CheckSynchronize(10);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void TAVConverter::Convert(const std::string& CommandLine) {
    // Clearing the list makes the worker run just this one task.
    FCommandLine = CommandLine;
    FCommandList.Clear();
    StartWorker();
}

void TAVConverter::Convert(const TStringList& CommandList) {
    // The command line is cleared so only the list's tasks run.
    FCommandLine.clear();
    FCommandList.Assign(CommandList);
    StartWorker();
}

void TAVConverter::StartWorker() {
    // The worker gets its own vector and does not share FCommandList with the main thread.
    std::vector<std::string> commands;
    for (int i = 0; i < FCommandList.Count(); ++i) {
        commands.push_back(FCommandList[i]);
    }
    // The state and the worker count are set before construction because the thread starts at once
    // and may end, and decrement, before new returns.
    FState.store(csRunning);
    FActiveWorkers.fetch_add(1);
    try {
        FThread = new TAVConvertThread(this, FCommandLine, std::move(commands));
    } catch (...) {
        // If construction throws, both are undone before rethrowing.
        FActiveWorkers.fetch_sub(1);
        FState.store(csNone);
        throw;
    }
}

void TAVConverter::Pause() {
    // This only acts on csRunning; any other state is left unchanged.
    int expected = csRunning;
    FState.compare_exchange_strong(expected, csPaused);
}

void TAVConverter::Resume() {
    int expected = csPaused;
    FState.compare_exchange_strong(expected, csRunning);
}

void TAVConverter::Stop() {
    // Two attempts, so that only csRunning or csPaused become csStopped; csNone and csWaiting stay
    // as they are.
    int expected = csRunning;
    if (!FState.compare_exchange_strong(expected, csStopped)) {
        expected = csPaused;
        FState.compare_exchange_strong(expected, csStopped);
    }
}

std::string TAVConverter::MakeOptions(const TStringList& list) {
    std::string result;
    for (int i = 0; i < list.Count(); ++i) {
        // A line "probesize=32" yields " -probesize 32 ". The value is inserted without quotes.
        result += " -" + list.Names(i) + " " + list.ValueFromIndex(i) + " ";
    }
    return result;
}

std::string TAVConverter::MakeCmd() const {
    const TAVConvertOptions& O = FConvertOptions;
    const TAudioOptions& A = O.AudioOptions();
    const TVideoOptions& V = O.VideoOptions();
    const TSubtitleOptions& T = O.SubtitleOptions();
    const TFilterOptions& F = O.FilterOptions();
    std::string cmd;

    // Input-side options come before the inputs so that they apply to them. With ExactTimes, 1 500
    // 000 µs gives "1.500000"; without it, "00:00:01".
    if (O.StartTime() != 0) {
        cmd += " -ss " + (O.ExactTimes() ? FormatSeconds(O.StartTime()) : FormatStartTime(O.StartTime()));
    }
    if (O.RecordingTime() != 0) {
        // Without ExactTimes the time is cut to whole seconds: 2 900 000 µs gives "2".
        cmd += " -t " + (O.ExactTimes() ? FormatSeconds(O.RecordingTime())
                                        : std::to_string(O.RecordingTime() / 1000000));
    }
    if (O.ThreadCount() != 1) {
        cmd += " -threads " + std::to_string(O.ThreadCount());
    }
    // This -r precedes the inputs, so it sets the input frame rate.
    if (V.InputFrameRate().IsSet()) {
        cmd += " -r " + FormatFloat(V.InputFrameRate().Value()) + " ";
    }
    const std::string inputOptions = MakeOptions(O.InputOptions());
    // With no input formats, the input options precede every -i. Otherwise formats pair with files
    // by index, and two files need exactly two formats.
    if (O.InputFormats().Count() == 0) {
        for (int i = 0; i < FInputFiles.Count(); ++i) {
            cmd += inputOptions + " -i " + Quoted(FInputFiles[i]);
        }
    } else {
        if (O.InputFormats().Count() != FInputFiles.Count()) {
            throw Exception("Input Formats count not equal to input files count");
        }
        for (int i = 0; i < FInputFiles.Count(); ++i) {
            cmd += " -f " + O.InputFormats()[i] + inputOptions + " -i " + Quoted(FInputFiles[i]);
        }
    }
    // Each filter chain is trimmed and quoted, so it reaches the engine as one argument.
    if (!Blank(F.VideoFilters())) {
        cmd += " -vf " + Quoted(Trim(F.VideoFilters())) + " ";
    }
    if (!Blank(F.AudioFilters())) {
        cmd += " -af " + Quoted(Trim(F.AudioFilters())) + " ";
    }
    if (!Blank(F.ComplexFilters().Text())) {
        cmd += " -filter_complex " + Quoted(Trim(F.ComplexFilters().Text())) + " ";
    }
    if (!Blank(F.VideoBitstreamFilters())) {
        cmd += " -bsf:v " + Quoted(Trim(F.VideoBitstreamFilters())) + " ";
    }
    if (!Blank(F.AudioBitstreamFilters())) {
        cmd += " -bsf:a " + Quoted(Trim(F.AudioBitstreamFilters())) + " ";
    }
    for (int i = 0; i < O.StreamMaps().Count(); ++i) {
        cmd += " -map " + O.StreamMaps()[i] + " ";
    }

    // The output block is built once and repeated before every output file.
    std::string block;
    if (A.AudioChannels() != 0) {
        block += " -ac " + std::to_string(A.AudioChannels()) + " ";
    }
    if (A.AudioSampleRate() != 0) {
        block += " -ar " + std::to_string(A.AudioSampleRate()) + " ";
    }
    if (A.AudioSampleFmt() != sfAuto) {
        block += " -sample_fmt " + AudioSampleFormatName(A.AudioSampleFmt()) + " ";
    }
    if (A.Bitrate() != 0) {
        block += " -b:a " + std::to_string(A.Bitrate()) + " ";
    }
    if (A.AudioDisable()) {
        block += " -an ";
    }
    if (!A.AudioCodecName().empty()) {
        block += " -acodec " + A.AudioCodecName();
    }
    if (A.AudioStreamCopy()) {
        block += " -c:a copy ";
    }
    if (V.Bitrate() != 0) {
        block += " -b:v " + std::to_string(V.Bitrate()) + " ";
    }
    if (V.VideoDisable()) {
        block += " -vn ";
    }
    if (!V.VideoCodecName().empty()) {
        block += " -vcodec " + V.VideoCodecName();
    }
    if (!V.PixFormat().empty()) {
        block += " -pix_fmt " + V.PixFormat();
    }
    if (V.VideoStreamCopy()) {
        block += " -c:v copy ";
    }
    // The product is taken in 64 bits so large sizes cannot overflow. A zero in either dimension
    // omits -s.
    if (static_cast<std::int64_t>(V.FrameWidth()) * V.FrameHeight() > 0) {
        block += " -s " + std::to_string(V.FrameWidth()) + "x" + std::to_string(V.FrameHeight()) + " ";
    }
    if (V.FrameAspectRatio() != 0.0f) {
        // A ratio of 1.7778 becomes "1.78".
        block += " -aspect " + FormatFloat(V.FrameAspectRatio()) + " ";
    }
    if (V.FrameRate().IsSet()) {
        block += " -r " + FormatFloat(V.FrameRate().Value()) + " ";
    }
    if (T.SubtitleDisable()) {
        block += " -sn ";
    }
    if (!T.SubtitleCodecName().empty()) {
        block += " -scodec " + T.SubtitleCodecName();
    }
    // One -metadata per line, so every key=value reaches the engine as its own argument.
    for (int i = 0; i < O.MetaData().Count(); ++i) {
        block += " -metadata " + Quoted(O.MetaData()[i]) + " ";
    }
    block += MakeOptions(O.OutputOptions());
    if (!O.OutputFormat().empty()) {
        block += " -f " + O.OutputFormat();
    }
    // With no output files, the whole output block is left out.
    for (int i = 0; i < FOutputFiles.Count(); ++i) {
        cmd += block + " " + Quoted(FOutputFiles[i]) + " ";
    }
    return cmd;
}

int TAVConverter::GetProgress() const {
    const double C = FConvertedDuration.load();
    const double D = FDuration.load();
    const auto S = static_cast<double>(FConvertOptions.StartTime());
    const std::int64_t R = FConvertOptions.RecordingTime();
    // C and D are seconds; S and R are microseconds. The window applies when a start time is set
    // or the recording time is shorter than the duration.
    if (S > 0 || (R != 0 && D * 1000000.0 > static_cast<double>(R))) {
        // With D=100 s, S=20 000 000 and R=0, W is 80 000 000 and C=40 gives 50. With R=30 000
        // 000, W is capped at 30 000 000 and C=15 gives 50.
        double W = std::nearbyint(D * 1000000.0) - S;
        if (R != 0 && static_cast<double>(R) < W) {
            W = static_cast<double>(R);
        }
        // A start at or past the end yields 0 instead of a division by zero or a negative
        // percentage.
        if (W <= 0) {
            return 0;
        }
        return static_cast<int>(std::nearbyint(C * 100.0 * 1000000.0 / W));
    }
    if (D > 0) {
        // C=25 and D=100 give 25.
        return static_cast<int>(std::nearbyint(C / D * 100.0));
    }
    return 0;
}

void TAVConverter::Reset() {
    FVideoBufferCount.store(0);
    FConvertedDuration.store(0.0);
    FDuration.store(0.0);
}

std::string TAVConverter::LastErrorMessage() const {
    std::lock_guard lock(FTextLock);
    return FLastErrorMessage;
}

void TAVConverter::SetLastErrorMessage(const std::string& value) {
    std::lock_guard lock(FTextLock);
    FLastErrorMessage = value;
}

std::string TAVConverter::ErrorMsg() const {
    std::lock_guard lock(FTextLock);
    return FErrorMsg;
}

void TAVConverter::SetErrorMsg(const std::string& value) {
    std::lock_guard lock(FTextLock);
    FErrorMsg = value;
}

std::int64_t TAVConverter::ProgressCounter() {
    return GProgressCounter.load();
}

int TAVConverter::GetLogLevel() {
    return quorvex::GetLogLevel(FLogLevel.load());
}

void TAVConverter::DoLog(int level, const std::string& text) {
    // Lines at or below level 16 are kept as LastErrorMessage before the OnLog check, so they are
    // stored even with no handler.
    if (level <= 16) {
        SetLastErrorMessage(text);
    }
    // Off the main thread, a task without an OnLog snapshot skips Synchronize entirely.
    if (!FLogWanted.load() && !IsMainThread()) {
        return;
    }
    auto raise = [this, level, text] {
        if (OnLog) {
            OnLog(this, level, text);
        }
    };
    try {
        if (IsMainThread()) {
            raise();
        } else {
            TThread::Synchronize(raise);
        }
    } catch (...) {
        // A failing log handler loses its line; logging never fails the caller.
    }
}

void TAVConverter::RunHandler(const std::function<void()>& fn) noexcept {
    // The handler's error is caught on the main thread and handed back as text.
    std::string failure;
    bool failed = false;
    try {
        // The inner catch keeps the handler's exception on the main thread. The outer catch covers
        // Synchronize itself failing.
        TThread::Synchronize([&] {
            try {
                fn();
            } catch (const std::exception& e) {
                failure = e.what();
                failed = true;
            } catch (...) {
                failure = "Unknown error in an event handler";
                failed = true;
            }
        });
    } catch (...) {
        failure = "The main thread could not run an event handler";
        failed = true;
    }
    if (failed) {
        SetErrorMsg(failure);
        // Once set, this makes CheckStateProc return 1 on its next poll.
        FHandlerFailed.store(true);
    }
}

void TAVConverter::DoStop() {
    if (OnStopped) {
        OnStopped(this);
    }
}

void TAVConverter::DoError() {
    // This is set before the handler runs, so the flag holds even if OnError fails.
    FErrorReported.store(true);
    RunHandler([this] {
        if (OnError) {
            bool handled = false;
            OnError(this, ErrorMsg(), LastErrorMessage(), handled);
        }
    });
}

void TAVConverter::DoVideoBuffer(AVFrame* frame, double timeStamp, std::int32_t* modified) {
    // The flag is cleared for each frame, so a frame without a handler reports no change. The
    // handler's answer is stored on the main thread and read after Synchronize returns.
    FBufferModified.store(false);
    FVideoBufferCount.fetch_add(1);
    RunHandler([this, frame, timeStamp] {
        if (OnVideoBuffer) {
            // The bitmap wraps only plane 0, with the frame's width and height.
            TAVBitmap bitmap(frame->data[0], frame->width, frame->height);
            bool changed = false;
            OnVideoBuffer(this, bitmap, timeStamp, changed);
            FBufferModified.store(changed);
        }
    });
    if (FBufferModified.load() && modified) {
        *modified = 1;
    }
}

void TAVConverter::DoAudioBuffer(AVFrame* frame, double timeStamp) {
    (void)timeStamp;
    RunHandler([this, frame] {
        if (OnAudioBuffer) {
            // The size uses alignment 1. A negative error result is passed on as 0.
            const int size =
                av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                           static_cast<AVSampleFormat>(frame->format), 1);
            OnAudioBuffer(this, frame->data[0], size < 0 ? 0 : size);
        }
    });
}

void TAVConverter::DoFinish() {
    // This flag is set first. FState keeps its run value while OnComplete runs and becomes csNone
    // only afterwards.
    FFinishCalled.store(true);
    RunHandler([this] {
        if (OnComplete) {
            OnComplete(this);
        }
    });
    FState.store(csNone);
}

void TAVConverter::DoTaskComplete(int TaskIndex) {
    // This runs directly on the worker. A throwing handler is ignored, so the state still becomes
    // csNone.
    try {
        if (OnTaskComplete) {
            OnTaskComplete(this, TaskIndex);
        }
    } catch (...) {
        // The next task still runs.
    }
    FState.store(csNone);
}

void TAVConverter::DoProgress() {
    if (!OnProgress) {
        return;
    }
    try {
        OnProgress(this);
    } catch (const std::exception& e) {
        ErrorDlg(e.what());
    } catch (...) {
        ErrorDlg("Unknown error in OnProgress");
    }
}

void TAVConverter::CheckStateProc(void* owner, std::int32_t* state) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self || !state) {
        return;
    }
    // A failed handler overrides every state, including csPaused. States other than csStopped and
    // csPaused leave *state as the caller set it.
    if (self->FHandlerFailed.load()) {
        *state = 1;
        return;
    }
    switch (self->FState.load()) {
    case csStopped:
        *state = 1;
        break;
    case csPaused:
        *state = 2;
        break;
    default:
        break;
    }
}

void TAVConverter::EncodeProgressProc(void* owner, double converted, double duration) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self) {
        return;
    }
    // NaN counts as 0. StoreMax means a smaller report never moves the values backwards.
    StoreMax(self->FConvertedDuration, std::isnan(converted) ? 0.0 : converted);
    StoreMax(self->FDuration, std::isnan(duration) ? 0.0 : duration);
    // The counter is shared by all converters. When fetch_add returns 4, the count becomes 5 and
    // OnProgress is raised; the other reports are not raised.
    if ((GProgressCounter.fetch_add(1) + 1) % 5 == 0) {
        try {
            TThread::Synchronize([self] { self->DoProgress(); });
        } catch (...) {
            // DoProgress swallows its handler's errors; nothing else can fail here.
        }
    }
}

void TAVConverter::VideoBufferProc(void* owner, AVFrame* frame, double timeStamp,
                                   std::int32_t* modified) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self || !frame) {
        return;
    }
    try {
        self->DoVideoBuffer(frame, timeStamp, modified);
    } catch (...) {
        self->FHandlerFailed.store(true);
    }
}

void TAVConverter::AudioBufferProc(void* owner, AVFrame* frame, double timeStamp) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self || !frame) {
        return;
    }
    try {
        self->DoAudioBuffer(frame, timeStamp);
    } catch (...) {
        self->FHandlerFailed.store(true);
    }
}

void TAVConverter::FinishProc(void* owner) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self) {
        return;
    }
    try {
        self->DoFinish();
    } catch (...) {
        // Even if DoFinish throws, the state returns to csNone.
        self->FState.store(csNone);
    }
}

void TAVConverter::DoErrorProc(void* owner) noexcept {
    auto* self = static_cast<TAVConverter*>(owner);
    if (!self) {
        return;
    }
    try {
        self->DoError();
    } catch (...) {
        // Nothing to report the failure of the error report to.
    }
}

} // namespace quorvex
