// The converter component: runs the engine's ffmpeg_main on a worker thread, with a command line given
// by the application or built from the option model, and turns the engine's callbacks into events.
#pragma once

#include "binding/IAVLogger.h"
#include "convert/TAVConvertOptions.h"
#include "platform/Events.h"
#include "platform/TComponent.h"
#include "platform/TStringList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct AVFrame;

namespace quorvex {

class TAVBitmap;
class TAVConvertThread;

enum TAVConvertState : int { csNone, csRunning, csStopped, csPaused, csWaiting };

using TAVProgressEvent = std::function<void(TObject* Sender)>;
using TAVTaskCompleteEvent = std::function<void(TObject* Sender, int TaskIndex)>;
using TAVOnVideoBufferEvent =
    std::function<void(TObject* Sender, const TAVBitmap& Bitmap, double timeStamp, bool& BufferModified)>;
// The converter's own error event; distinct from the two-argument TAVErrorEvent of IAVLogger.h.
using TAVConverterErrorEvent = std::function<void(TObject* Sender, const std::string& errorMsg,
                                                  const std::string& lastestErrorLog, bool& Handled)>;

// Threads: properties, Convert, Pause, Resume and Stop belong to the main thread, and every event except
// OnTaskComplete runs there (the worker waits meanwhile, so handlers must not wait for the worker).
// OnTaskComplete runs on the worker. The main thread must pump the dispatcher (CheckSynchronize) while a
// conversion runs. Set event handlers before Convert; OnVideoBuffer and OnAudioBuffer that are empty when a
// task starts are not offered to the engine for that task.
class TAVConverter : public TComponent, public IAVLogger {
public:
    // Loads the libraries unless owner is designing; their exceptions propagate.
    explicit TAVConverter(TComponent* Owner);
    // Asks a running conversion to stop and waits until its worker has ended (pumping the dispatcher
    // when called on the main thread).
    ~TAVConverter() override;

    std::string ClassName() const override { return "TAVConverter"; }

    // Single task: CommandLine, or, when it is blank, the command built from the option model.
    void Convert(const std::string& CommandLine = std::string());
    // One task per line, run in order; a blank line is built from the option model.
    void Convert(const TStringList& CommandList);
    void Pause();  // csRunning -> csPaused
    void Resume(); // csPaused -> csRunning
    void Stop();   // csRunning, csPaused -> csStopped

    // The command text built from the option model and the file lists (without the program name).
    // Throws "Input Formats count not equal to input files count".
    std::string MakeCmd() const;
    // " -name value " for every name=value line of list.
    static std::string MakeOptions(const TStringList& list);
    // Percentage of the current task, computed from the durations and the option model on each call.
    int GetProgress() const;
    int Progress() const { return GetProgress(); }
    // Sets the frame counter and both durations to 0.
    void Reset();

    TAVConvertOptions& ConvertOptions() { return FConvertOptions; }
    const TAVConvertOptions& ConvertOptions() const { return FConvertOptions; }
    void SetConvertOptions(const TAVConvertOptions& value) { FConvertOptions.Assign(value); }
    TStringList& InputFiles() { return FInputFiles; }
    const TStringList& InputFiles() const { return FInputFiles; }
    void SetInputFiles(const TStringList& value) { FInputFiles.Assign(value); }
    TStringList& OutputFiles() { return FOutputFiles; }
    const TStringList& OutputFiles() const { return FOutputFiles; }
    void SetOutputFiles(const TStringList& value) { FOutputFiles.Assign(value); }

    TAVConvertState State() const { return static_cast<TAVConvertState>(FState.load()); }
    // True while a worker of this converter has not ended yet (it may outlive csNone by a moment).
    bool Busy() const { return FActiveWorkers.load() > 0; }
    double ConvertedDuration() const { return FConvertedDuration.load(); }
    double Duration() const { return FDuration.load(); }
    std::string LastErrorMessage() const;
    void SetLastErrorMessage(const std::string& value);
    // The message of the last error caught on the worker.
    std::string ErrorMsg() const;
    TAVLogLevel LogLevel() const { return FLogLevel.load(); }
    void SetLogLevel(TAVLogLevel value) { FLogLevel.store(value); }
    std::int32_t VideoBufferEventInterval() const { return FVideoBufferEventInterval; }
    void SetVideoBufferEventInterval(std::int32_t value) { FVideoBufferEventInterval = value; }
    // Frames handed to the converter in the current task.
    std::int32_t VideoBufferCount() const { return FVideoBufferCount.load(); }
    bool BufferModified() const { return FBufferModified.load(); }

    // IAVLogger: any thread.
    void DoLog(int level, const std::string& text) override;
    int GetLogLevel() override;

    TAVLogEvent OnLog;
    TAVProgressEvent OnProgress;
    TNotifyEvent OnComplete;
    TAVTaskCompleteEvent OnTaskComplete;
    TNotifyEvent OnStopped;
    TAVOnVideoBufferEvent OnVideoBuffer;
    TAVOnAudioBufferEvent OnAudioBuffer;
    TAVConverterErrorEvent OnError;

    // The process-wide count of progress reports of all converters.
    static std::int64_t ProgressCounter();

protected:
    virtual void DoStop();
    // Raises OnError on the main thread with ErrorMsg and LastErrorMessage. Worker.
    virtual void DoError();
    // Worker; modified receives 1 when the handler changed the picture.
    virtual void DoVideoBuffer(AVFrame* frame, double timeStamp, std::int32_t* modified);
    virtual void DoAudioBuffer(AVFrame* frame, double timeStamp);
    // Raises OnComplete on the main thread, then sets csNone. Worker.
    virtual void DoFinish();
    // Raises OnTaskComplete on the worker, then sets csNone.
    virtual void DoTaskComplete(int TaskIndex);
    // Main thread: raises OnProgress; an exception of the handler is shown with ErrorDlg and swallowed.
    void DoProgress();

private:
    friend class TAVConvertThread;

    void StartWorker();
    // Runs fn on the main thread and waits; an exception of fn is kept as the handler failure of the task
    // (the engine is then asked to stop) instead of being thrown. Worker or engine threads.
    void RunHandler(const std::function<void()>& fn) noexcept;
    void SetErrorMsg(const std::string& value);

    // Engine callbacks; noexcept, they never let an exception reach the engine.
    static void CheckStateProc(void* owner, std::int32_t* state) noexcept;
    static void EncodeProgressProc(void* owner, double converted, double duration) noexcept;
    static void VideoBufferProc(void* owner, AVFrame* frame, double timeStamp,
                                std::int32_t* modified) noexcept;
    static void AudioBufferProc(void* owner, AVFrame* frame, double timeStamp) noexcept;
    static void FinishProc(void* owner) noexcept;
    static void DoErrorProc(void* owner) noexcept;

    // Main thread only.
    TStringList FInputFiles;
    TAVConvertOptions FConvertOptions;
    TStringList FOutputFiles;
    std::int32_t FVideoBufferEventInterval = 1;
    std::string FCommandLine;
    TStringList FCommandList;
    TAVConvertThread* FThread = nullptr; // the last worker; it frees itself, never dereferenced here

    // Written by the main thread (Convert, Pause, Resume, Stop) and the worker (end of a task).
    std::atomic<int> FState{csNone};
    std::atomic<TAVLogLevel> FLogLevel{llInfo};
    std::atomic<int> FActiveWorkers{0};

    // Written by the worker, read by the main thread.
    std::atomic<bool> FBufferModified{false};
    std::atomic<double> FConvertedDuration{0.0};
    std::atomic<double> FDuration{0.0};
    std::atomic<std::int32_t> FVideoBufferCount{0};
    // Per task, worker and engine threads: whether the engine ended the run itself (finish), reported an
    // error (do_error), and whether a handler failed (the engine is then told to stop).
    std::atomic<bool> FFinishCalled{false};
    std::atomic<bool> FErrorReported{false};
    std::atomic<bool> FHandlerFailed{false};
    // Snapshot of "OnLog is assigned" taken when a task starts, so unhandled log lines cost nothing.
    std::atomic<bool> FLogWanted{false};

    // FTextLock guards FErrorMsg and FLastErrorMessage (any thread); never held across a call.
    mutable std::mutex FTextLock;
    std::string FErrorMsg;
    std::string FLastErrorMessage;
};

} // namespace quorvex
