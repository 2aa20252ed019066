#include "convert/TAVConvertThread.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/TThreadMap.h"
#include "binding/avlib.h"
#include "convert/EncodeCallback.h"
#include "convert/TAVConverter.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/TStringList.h"

#include <memory>
#include <utility>

namespace quorvex {

namespace {

constexpr const char* ProgramName = "Vurareda.exe";

// The converter as a logger of ThreadMap, without ownership: the converter outlives its workers.
std::shared_ptr<IAVLogger> NonOwningLogger(TAVConverter* converter) {
    return std::shared_ptr<IAVLogger>(static_cast<IAVLogger*>(converter), [](IAVLogger*) {});
}

} // namespace

TAVConvertThread::TAVConvertThread(TAVConverter* Converter, std::string CommandLine,
                                   std::vector<std::string> CommandList)
    : FConverter(Converter), FCommandLine(std::move(CommandLine)), FCommandList(std::move(CommandList)) {
    SetFreeOnTerminate(true);
    Start();
}

void TAVConvertThread::Execute() {
    TAVConverter* converter = FConverter;
    const std::uint32_t threadId = CurrentThreadId();
    bool registered = false;
    try {
        ThreadMap.Add(threadId, NonOwningLogger(converter));
        registered = true;
    } catch (...) {
        // Without a registry entry the run goes on; its log lines just do not reach OnLog.
    }
    try {
        ConvertAV();
    } catch (const std::exception& e) {
        // A task could not be built (or the libraries could not be loaded): the run ends here and the
        // application is told through OnError.
        converter->SetErrorMsg(e.what());
        converter->DoError();
        converter->FState.store(csNone);
    } catch (...) {
        converter->SetErrorMsg("Unknown error");
        converter->DoError();
        converter->FState.store(csNone);
    }
    if (registered) {
        ThreadMap.Remove(threadId);
    }
    // Last access to the converter: its destructor may proceed from here on.
    converter->FActiveWorkers.fetch_sub(1);
}

void TAVConvertThread::ConvertAV() {
    LoadLibs();
    if (!FCommandList.empty()) {
        for (std::size_t i = 0; i < FCommandList.size(); ++i) {
            DoConvert(FCommandList[i]);
            FConverter->DoTaskComplete(static_cast<int>(i));
        }
    } else {
        DoConvert(FCommandLine);
    }
}

void TAVConvertThread::DoConvert(const std::string& CommandLine) {
    TAVConverter* converter = FConverter;
    std::string command = Trim(CommandLine);
    bool videoWanted = false;
    bool audioWanted = false;
    // The option model, the file lists and the handlers belong to the main thread: read them there.
    std::string failure;
    TThread::Synchronize([&] {
        videoWanted = static_cast<bool>(converter->OnVideoBuffer);
        audioWanted = static_cast<bool>(converter->OnAudioBuffer);
        converter->FLogWanted.store(static_cast<bool>(converter->OnLog));
        if (command.empty()) {
            if (converter->InputFiles().Count() == 0) {
                failure = "At least one input file must be specified";
                return;
            }
            try {
                command = converter->MakeCmd();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
    });
    if (!failure.empty()) {
        throw Exception(failure);
    }

    try {
        TStringList items;
        Split(' ', std::string(ProgramName) + " " + command, items, true);
        std::vector<std::string> args;
        for (int i = 0; i < items.Count(); ++i) {
            if (!Trim(items[i]).empty()) {
                args.push_back(items[i]);
            }
        }
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        LoadTools();

        EncodeCallback callback{};
        callback.owner = converter;
        callback.flip = 1;
        callback.rgb = 1;
        callback.check_state = &TAVConverter::CheckStateProc;
        callback.encode_progress = &TAVConverter::EncodeProgressProc;
        callback.video_buffer = videoWanted ? &TAVConverter::VideoBufferProc : nullptr;
        callback.audio_buffer = audioWanted ? &TAVConverter::AudioBufferProc : nullptr;
        callback.finish = &TAVConverter::FinishProc;
        callback.do_error = &TAVConverter::DoErrorProc;

        converter->Reset();
        converter->FFinishCalled.store(false);
        converter->FErrorReported.store(false);
        converter->FHandlerFailed.store(false);

        const int result = ffmpeg_main(static_cast<int>(args.size()), argv.data(), &callback);

        if (converter->FHandlerFailed.load() && !converter->FErrorReported.load()) {
            converter->DoError();
        }
        if (!converter->FFinishCalled.load()) {
            // The engine returned without its end-of-run notice: report a failure it did not report
            // itself, and never leave the converter looking busy.
            if (result < 0 && !converter->FErrorReported.load()) {
                if (converter->LastErrorMessage().empty() && converter->ErrorMsg().empty()) {
                    converter->SetErrorMsg("Conversion failed with engine error " + std::to_string(result));
                }
                converter->DoError();
            }
            converter->FState.store(csNone);
        }
    } catch (const std::exception& e) {
        converter->SetErrorMsg(e.what());
        converter->DoError();
        converter->FState.store(csNone);
    }
}

} // namespace quorvex
