// The converter's worker, callbacks, states, progress and error paths, against a scripted stand-in for
// the engine library (FakeEngine.cpp).
#include "binding/TAVBitmap.h"
#include "binding/avlib.h"
#include "convert/TAVConverter.h"
#include "platform/MainThread.h"
#include "platform/TStringList.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace quorvex;

namespace {

// Looks a function up by name in the loaded engine library and casts it to F. Calling the result
// when the name is absent would crash, which is why SetUp asserts that fake_calls resolves.
template <class F> F FakeFn(const char* name) {
    return reinterpret_cast<F>(dlsym(FFToolsHandle, name));
}

// Reads the scripted engine's call counter; the tests compare it with the number of tasks that
// reached the engine.
int FakeCalls() {
    return FakeFn<int (*)()>("fake_calls")();
}

// Reads one value the scripted engine recorded, selected by the keys below.
int FakeInfo(int what) {
    return FakeFn<int (*)(int)>("fake_info")(what);
}

// Copies back, one by one, the argument list the engine last received; the first entry is the
// program name.
std::vector<std::string> FakeArgs() {
    std::vector<std::string> args;
    const int argc = FakeFn<int (*)()>("fake_argc")();
    auto arg = FakeFn<void (*)(int, char*, int)>("fake_arg");
    for (int i = 0; i < argc; ++i) {
        char buffer[512];
        arg(i, buffer, sizeof buffer);
        args.emplace_back(buffer);
    }
    return args;
}

// Keys for FakeInfo; their order sets the integer passed to the engine, so they must stay in this
// sequence.
enum { infoFlip, infoRgb, infoVideo, infoAudio, infoPausePolls, infoModified, infoFirstByte };

// Fixture that binds the scripted engine and creates a converter. It records every OnError and
// OnComplete call, each of which must arrive on the main thread.
class ConvertWorker : public ::testing::Test {
protected:
    void SetUp() override {
        // Marks the test thread as the main thread, which the handlers check with IsMainThread.
        SetMainThread();
        // The stand-in engine is bound first; the FFmpeg libraries then load from their ordinary place.
        FFMPEG_DLL_PATH = QV_FAKE_ENGINE_DIR;
        LoadTools();
        FFMPEG_DLL_PATH.clear();
        ASSERT_NE(dlsym(FFToolsHandle, "fake_calls"), nullptr) << "the real engine was loaded";
        converter = std::make_unique<TAVConverter>(nullptr);
        // OnError receives the caller-facing message and the engine's last error line separately;
        // the bool argument is left untouched.
        converter->OnError = [this](TObject* sender, const std::string& msg, const std::string& log, bool&) {
            EXPECT_EQ(sender, converter.get());
            EXPECT_TRUE(IsMainThread());
            errors.push_back({msg, log});
        };
        converter->OnComplete = [this](TObject*) {
            EXPECT_TRUE(IsMainThread());
            ++completes;
        };
    }

    // Pumps the dispatcher until the worker has ended; fails after 20 s.
    void RunToEnd() {
        PumpUntil([this] { return !converter->Busy(); });
    }

    // CheckSynchronize runs the calls the worker queued for the main thread, so the handlers fire
    // inside this loop. On timeout ASSERT_LT returns only from this helper, and the calling test
    // carries on.
    template <class P> void PumpUntil(P done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
            CheckSynchronize(5);
        }
    }

    struct Error {
        std::string msg;
        std::string log;
    };
    std::unique_ptr<TAVConverter> converter;
    std::vector<Error> errors;
    int completes = 0;
};

} // namespace

// The first example builds from the model. The input name with its blank stays one argument after
// -i. Audio options come next, then video bitrate and codec, the size as WxH, the rate with two
// decimals (25 as 25.00), the format and the output file. Recording time 0 adds no -t.
TEST_F(ConvertWorker, WorkedExamplesReachTheEngineAsArgumentLists) {
    TAVConvertOptions& O = converter->ConvertOptions();
    converter->InputFiles().Add("in put.avi");
    converter->OutputFiles().Add("out.mp4");
    O.AudioOptions().SetAudioChannels(2);
    O.AudioOptions().SetAudioSampleRate(44100);
    O.AudioOptions().SetBitrate(224000);
    O.AudioOptions().SetAudioCodecName("aac");
    O.VideoOptions().SetVideoCodecName("libx264");
    O.VideoOptions().SetFrameWidth(640);
    O.VideoOptions().SetFrameHeight(360);
    O.VideoOptions().SetBitrate(1000000);
    O.VideoOptions().SetFrameRate(TRational(25, 1));
    O.SetOutputFormat("mp4");
    O.SetRecordingTime(0);
    converter->Convert();
    RunToEnd();
    const std::vector<std::string> first{
        "Vurareda.exe", "-i",      "in put.avi", "-ac",  "2",       "-ar",     "44100",   "-b:a",
        "224000",       "-acodec", "aac",        "-b:v", "1000000", "-vcodec", "libx264", "-s",
        "640x360",      "-r",      "25.00",      "-f",   "mp4",     "out.mp4"};
    EXPECT_EQ(FakeArgs(), first);
    // Flip and RGB read 1, while the video and audio hooks read 0 because no buffer handlers are
    // assigned.
    EXPECT_EQ(FakeInfo(infoFlip), 1);
    EXPECT_EQ(FakeInfo(infoRgb), 1);
    EXPECT_EQ(FakeInfo(infoVideo), 0);
    EXPECT_EQ(FakeInfo(infoAudio), 0);
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(converter->State(), csNone);

    // The second example runs from the defaults. The 214748364 window appears as -t 214, whole
    // seconds of a microsecond value, the same scale that makes a start time of 60000000 mean 60 s
    // in the progress test. Input format and input options come before -i as -name value pairs.
    TAVConverter capture(nullptr);
    capture.InputFiles().Add("desktop");
    capture.ConvertOptions().InputFormats().Add("gdigrab");
    capture.ConvertOptions().InputOptions().Add("show_region=1");
    capture.ConvertOptions().InputOptions().Add("video_size=640x480");
    capture.ConvertOptions().AudioOptions().SetAudioSampleFmt(sfS16);
    capture.ConvertOptions().AudioOptions().SetAudioChannels(2);
    capture.ConvertOptions().AudioOptions().SetAudioSampleRate(44100);
    capture.ConvertOptions().SetOutputFormat("live");
    capture.OutputFiles().Add("record.mp4");
    // A command line made only of blanks counts as none, so the arguments are built from the
    // model.
    capture.Convert("   ");
    PumpUntil([&] { return !capture.Busy(); });
    const std::vector<std::string> second{"Vurareda.exe", "-t",  "214",         "-f",      "gdigrab",
                                          "-show_region", "1",   "-video_size", "640x480", "-i",
                                          "desktop",      "-ac", "2",           "-ar",     "44100",
                                          "-sample_fmt",  "s16", "-f",          "live",    "record.mp4"};
    EXPECT_EQ(FakeArgs(), second);
}

// A ready command line is split at runs of blanks. Double quotes group text containing blanks, and
// a doubled quote inside quotes yields one literal quote, so "title=a ""b""" becomes title=a "b".
// Leading and trailing blanks produce no empty arguments.
TEST_F(ConvertWorker, ReadyCommandLineIsCutAtBlanksWithQuotesGrouping) {
    converter->Convert("  -i \"my clip.avi\"   -metadata \"title=a \"\"b\"\"\"  -y  out.mp4  ");
    RunToEnd();
    const std::vector<std::string> expected{"Vurareda.exe",  "-i", "my clip.avi", "-metadata",
                                            "title=a \"b\"", "-y", "out.mp4"};
    EXPECT_EQ(FakeArgs(), expected);
}

// An empty task makes the converter build from the model, and each setup makes that build fail
// with the given text. No input files gives the first text; two inputs with one input format gives
// the second.
TEST_F(ConvertWorker, BuildFailuresReportTheirTextWithoutCallingTheEngine) {
    struct Case {
        std::function<void(TAVConverter&)> setup;
        std::string text;
    };
    const Case cases[] = {
        {[](TAVConverter&) {}, "At least one input file must be specified"},
        {[](TAVConverter& c) {
             c.InputFiles().Add("a.avi");
             c.InputFiles().Add("b.avi");
             c.ConvertOptions().InputFormats().Add("avi");
         },
         "Input Formats count not equal to input files count"},
    };
    for (const Case& c : cases) {
        errors.clear();
        // Both lists are cleared between cases because one converter serves the whole loop.
        converter->InputFiles().Clear();
        converter->ConvertOptions().InputFormats().Clear();
        c.setup(*converter);
        TStringList tasks;
        tasks.Add("");
        tasks.Add("-fake finish"); // never runs: a build failure ends the whole run
        converter->Convert(tasks);
        RunToEnd();
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_EQ(errors[0].msg, c.text);
        EXPECT_EQ(converter->State(), csNone);
    }
    // Neither case reached the engine, and no completion fired.
    EXPECT_EQ(FakeCalls(), 0);
    EXPECT_EQ(completes, 0);
}

// The script sends ten reports from pp=10, then p=nan/nan and p=3/4, for twelve in all. OnProgress
// sees only 50 and 100 percent. The nan pair and the later 3/4 leave the converted and total
// durations at 10 rather than lowering them.
TEST_F(ConvertWorker, ProgressIsThinnedAndDurationsNeverDecrease) {
    int progressEvents = 0;
    std::vector<int> seen;
    converter->OnProgress = [&](TObject*) {
        EXPECT_TRUE(IsMainThread());
        ++progressEvents;
        seen.push_back(converter->Progress());
    };
    // The counter is process-wide, so the test compares the value after the run with the value
    // before it.
    const std::int64_t before = TAVConverter::ProgressCounter();
    converter->Convert("-fake pp=10,p=nan/nan,p=3/4,finish");
    RunToEnd();
    EXPECT_EQ(TAVConverter::ProgressCounter() - before, 12);
    EXPECT_EQ(progressEvents, 2); // the 5th and the 10th report of this process
    EXPECT_EQ(seen, (std::vector<int>{50, 100}));
    EXPECT_DOUBLE_EQ(converter->ConvertedDuration(), 10.0);
    EXPECT_DOUBLE_EQ(converter->Duration(), 10.0);
    // A new task starts from zero.
    converter->Convert("-fake p=1/4,finish");
    RunToEnd();
    EXPECT_DOUBLE_EQ(converter->ConvertedDuration(), 1.0);
    EXPECT_DOUBLE_EQ(converter->Duration(), 4.0);
    EXPECT_EQ(converter->Progress(), 25);
}

// Progress is C divided by a window, times 100, rounded half to even. C and D are seconds, while S
// and R are microseconds. With R 0 the window is D minus S, so 20 of 100 with S 60000000 gives
// 20/40 = 50. These rows also show a shorter R taking the window's place: 30 of 100 with R
// 60000000 gives 50, and 107.374182 within R 214748364 gives 50. D 0 yields 0.
TEST_F(ConvertWorker, ProgressFormula) {
    struct Case {
        double C, D;
        std::int64_t S, R;
        int expected;
    };
    const Case cases[] = {
        {50, 100, 0, 0, 50},        {107.374182, 300, 0, 214748364, 50}, // the window is RecordingTime
        {10, 0, 0, 0, 0},           {0.125, 1, 0, 0, 12},                // 12.5 rounds to the even neighbour
        {0.135, 1, 0, 0, 14},       {20, 100, 60000000, 0, 50},          // window = duration - start time
        {30, 100, 0, 60000000, 50},                                      // a limit shorter than the duration
    };
    for (const Case& c : cases) {
        converter->ConvertOptions().SetStartTime(c.S);
        converter->ConvertOptions().SetRecordingTime(c.R);
        char script[128];
        // %.9g prints each double with up to nine significant digits, so 107.374182 reaches the
        // script unchanged.
        std::snprintf(script, sizeof script, "-fake p=%.9g/%.9g,finish", c.C, c.D);
        converter->Convert(script);
        RunToEnd();
        EXPECT_EQ(converter->Progress(), c.expected) << script << " S " << c.S << " R " << c.R;
    }
}

// The v step hands one 4x2 picture with time stamp 1.5 to OnVideoBuffer on the main thread. The
// handler writes 0x80 into the first byte and sets modified, and the engine then records both the
// flag and that byte.
TEST_F(ConvertWorker, VideoBufferHandlerChangesThePictureTheEngineEncodes) {
    std::vector<double> stamps;
    converter->OnVideoBuffer = [&](TObject*, const TAVBitmap& bitmap, double timeStamp, bool& modified) {
        EXPECT_TRUE(IsMainThread());
        EXPECT_EQ(bitmap.VideoWidth(), 4);
        EXPECT_EQ(bitmap.VideoHeight(), 2);
        stamps.push_back(timeStamp);
        static_cast<unsigned char*>(bitmap.Buffer())[0] = 0x80;
        modified = true;
    };
    converter->Convert("-fake v,finish");
    RunToEnd();
    EXPECT_EQ(FakeInfo(infoVideo), 1);
    EXPECT_EQ(FakeInfo(infoModified), 1);
    EXPECT_EQ(FakeInfo(infoFirstByte), 0x80);
    EXPECT_EQ(stamps, std::vector<double>{1.5});
    EXPECT_EQ(converter->VideoBufferCount(), 1);

    // A handler that leaves the picture alone does not mark it modified.
    converter->OnVideoBuffer = [](TObject*, const TAVBitmap&, double, bool&) {};
    converter->Convert("-fake v,finish");
    RunToEnd();
    EXPECT_EQ(FakeInfo(infoModified), 0);
    // With the flag left false by the second handler, BufferModified reports false.
    EXPECT_FALSE(converter->BufferModified());
}

// The video hook is offered to the engine only if OnVideoBuffer is set when the task starts.
// Assigning it from OnProgress during the run leaves infoVideo at 0 and counts no buffers.
TEST_F(ConvertWorker, HandlersAssignedDuringATaskAreNotOfferedToTheEngine) {
    converter->OnProgress = [&](TObject*) {
        converter->OnVideoBuffer = [](TObject*, const TAVBitmap&, double, bool&) {};
    };
    converter->Convert("-fake pp=5,v,finish");
    RunToEnd();
    EXPECT_EQ(FakeInfo(infoVideo), 0);
    EXPECT_EQ(converter->VideoBufferCount(), 0);
}

// The audio hook is offered once, as infoAudio shows, and each a step calls the handler once with
// a non-null buffer and its size in bytes.
TEST_F(ConvertWorker, AudioBufferCoversEverySampleOfEveryChannel) {
    std::vector<int> sizes;
    converter->OnAudioBuffer = [&](TObject*, void* buffer, int size) {
        EXPECT_NE(buffer, nullptr);
        sizes.push_back(size);
    };
    converter->Convert("-fake a,a,finish");
    RunToEnd();
    EXPECT_EQ(FakeInfo(infoAudio), 1);
    EXPECT_EQ(sizes, (std::vector<int>{400, 400})); // 100 samples x 2 channels x 2 bytes
}

// Runs twice: once resuming before the stop, once stopping straight from pause. Pause, Resume and
// Stop change State at once on the calling thread. State returns to csNone only when the worker
// ends, and a stopped run still counts as complete.
TEST_F(ConvertWorker, PauseHoldsTheRunAndStopEndsIt) {
    for (bool stopWhilePaused : {false, true}) {
        completes = 0;
        converter->Convert("-fake wait,finish");
        converter->Pause();
        EXPECT_EQ(converter->State(), csPaused);
        // Waits until the engine has polled while paused, so the task is really held before Resume
        // or Stop is called.
        PumpUntil([] { return FakeInfo(infoPausePolls) > 0; });
        if (!stopWhilePaused) {
            converter->Resume();
            EXPECT_EQ(converter->State(), csRunning);
        }
        converter->Stop();
        EXPECT_EQ(converter->State(), csStopped);
        RunToEnd();
        EXPECT_EQ(completes, 1);
        EXPECT_EQ(converter->State(), csNone);
    }
}

// With no run in progress, Pause, Resume and Stop leave the state at csNone and never start the
// engine.
TEST_F(ConvertWorker, PauseResumeStopWhileIdleChangeNothing) {
    converter->Pause();
    EXPECT_EQ(converter->State(), csNone);
    converter->Resume();
    EXPECT_EQ(converter->State(), csNone);
    converter->Stop();
    EXPECT_EQ(converter->State(), csNone);
    EXPECT_EQ(FakeCalls(), 0);
}

// An engine error line reaches OnLog, where levels of 16 and below are kept, and reaches OnError
// with an empty message and the line as the log. LastErrorMessage keeps the same line. The script
// still finishes, so OnComplete fires too.
TEST_F(ConvertWorker, EngineErrorsReachOnErrorWithTheLastErrorLine) {
    std::vector<std::string> logs;
    converter->OnLog = [&](TObject*, int level, const std::string& text) {
        EXPECT_TRUE(IsMainThread());
        if (level <= 16) {
            logs.push_back(text);
        }
    };
    // The quotes keep the script, blanks included, as one argument; err and finish are its two
    // steps.
    converter->Convert("-fake \"err=Unknown encoder 'nope',finish\"");
    RunToEnd();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, "");
    EXPECT_EQ(errors[0].log, "Unknown encoder 'nope'");
    EXPECT_EQ(converter->LastErrorMessage(), "Unknown encoder 'nope'");
    EXPECT_EQ(logs, std::vector<std::string>{"Unknown encoder 'nope'"});
    EXPECT_EQ(completes, 1);
}

// Without a finish step the engine returns -38. The converter reports that code in the error text,
// and OnComplete does not fire.
TEST_F(ConvertWorker, EngineReturningWithoutFinishStillEndsTheRunWithAnError) {
    converter->Convert("-fake ret=-38");
    RunToEnd();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, "Conversion failed with engine error -38");
    EXPECT_EQ(converter->State(), csNone);
    EXPECT_EQ(completes, 0);
}

// A handler that throws makes the converter stop the engine, and the exception text becomes the
// OnError message.
TEST_F(ConvertWorker, FailingHandlerStopsTheEngineAndIsReported) {
    converter->OnVideoBuffer = [](TObject*, const TAVBitmap&, double, bool&) {
        throw std::runtime_error("drawing failed");
    };
    converter->Convert("-fake v,wait,finish");
    RunToEnd(); // "wait" only ends when the converter asks for a stop
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, "drawing failed");
    EXPECT_EQ(converter->State(), csNone);
}

// OnTaskComplete is called directly on the worker thread for each of the three tasks, the failing
// one included, with indexes 0 to 2.
TEST_F(ConvertWorker, CommandListRunsEveryTaskAndReportsEachOnTheWorker) {
    std::vector<int> indexes;
    std::vector<bool> onMain;
    converter->OnTaskComplete = [&](TObject*, int index) {
        indexes.push_back(index);
        onMain.push_back(IsMainThread());
    };
    converter->InputFiles().Add("model.avi");
    // RecordingTime 0 keeps -t out of the arguments built for the blank task, as in the first
    // worked example.
    converter->ConvertOptions().SetRecordingTime(0);
    TStringList tasks;
    tasks.Add("-fake finish -i first.avi");
    tasks.Add(" ");
    tasks.Add("-fake ret=-1");
    converter->Convert(tasks);
    RunToEnd();
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onMain, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(FakeCalls(), 3);
    EXPECT_EQ(completes, 2);      // the second task is built from the model and finishes normally
    EXPECT_EQ(errors.size(), 1u); // the third returns without finishing
    EXPECT_EQ(converter->State(), csNone);
}

// Resetting the pointer destroys the converter while the engine waits. OnComplete has been counted
// by the time reset returns, with no pumping after it.
TEST_F(ConvertWorker, DestroyingARunningConverterStopsItsRun) {
    converter->Convert("-fake wait,finish");
    PumpUntil([] { return FakeCalls() == 1; });
    converter.reset();
    EXPECT_EQ(completes, 1);
}

// With the tools unloaded and the path set to a missing directory, loading fails when Convert
// runs. The message names the full path tried: the directory plus libqvengine.so.
TEST_F(ConvertWorker, MissingEngineLibraryIsReported) {
    UnloadTools();
    FFMPEG_DLL_PATH = "/nonexistent/";
    converter->Convert("-i a.avi b.mp4");
    RunToEnd();
    // Cleared again so later tests load the engine from the default location.
    FFMPEG_DLL_PATH.clear();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, "Can not load /nonexistent/libqvengine.so");
    EXPECT_EQ(converter->State(), csNone);
}
