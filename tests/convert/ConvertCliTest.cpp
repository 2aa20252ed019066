#include "TConvertArgs.h"

#include "convert/TAVConverter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace quorvex;
using quorvex::cli::TConvertArgs;
using quorvex::cli::TUsageError;

TEST(ConvertCliArgs, OptionsAndProfileFillTheModel) {
    TAVConverter converter(nullptr);
    // The profile is applied and the explicit options then override it. The profile's output
    // format and maxrate remain, while --size replaces its frame width.
    const std::string cmd = TConvertArgs::Parse(
        {"--profile",  "dvd:ntsc", "a.avi",     "b.wav", "-o",       "out.vob",    "--start",  "1.5",
         "--duration", "10",       "--threads", "2",     "--vcodec", "mpeg2video", "--acodec", "copy",
         "--size",     "704x480",  "--rate",    "29.97", "--vf",     "hflip",      "--af",     "volume=2"},
        converter);
    EXPECT_EQ(cmd, "");
    const TAVConvertOptions& O = converter.ConvertOptions();
    EXPECT_EQ(converter.InputFiles().Text(), "a.avi\nb.wav\n");
    EXPECT_EQ(converter.OutputFiles().Text(), "out.vob\n");
    EXPECT_EQ(O.OutputFormat(), "dvd");                        // from the profile
    EXPECT_EQ(O.OutputOptions().Values("maxrate"), "9000000"); // from the profile
    EXPECT_EQ(O.VideoOptions().FrameWidth(), 704);             // explicit option over the profile
    // --rate 29.97 is stored as 30000/1001, not as 2997/100.
    EXPECT_EQ(O.VideoOptions().FrameRate().num(), 30000);
    EXPECT_EQ(O.VideoOptions().FrameRate().den(), 1001);
    // --acodec copy turns on stream copy and leaves the codec name empty.
    EXPECT_TRUE(O.AudioOptions().AudioStreamCopy());
    EXPECT_EQ(O.AudioOptions().AudioCodecName(), "");
    // Times are held in microseconds: --start 1.5 becomes 1500000 and --duration 10 becomes
    // 10000000.
    EXPECT_EQ(O.StartTime(), 1500000);
    EXPECT_EQ(O.RecordingTime(), 10000000);
    EXPECT_EQ(O.ThreadCount(), 2);
    EXPECT_EQ(O.FilterOptions().VideoFilters(), "hflip");
    EXPECT_EQ(O.FilterOptions().AudioFilters(), "volume=2");

    // Decoder options go before every input.
    TAVConverter decoding(nullptr);
    // Each --decoder-option becomes an input option, so MakeCmd repeats the pair before every -i.
    // In the raw text the pairs meet with two blanks and file names stay quoted.
    TConvertArgs::Parse({"a.vob", "b.vob", "-o", "out.mkv", "--decoder-option", "palette=000000,ff8000",
                         "--decoder-option", "canvas_size=720x576"},
                        decoding);
    const std::string decodingCmd = decoding.MakeCmd();
    const std::string inputOptions = " -palette 000000,ff8000  -canvas_size 720x576 ";
    EXPECT_NE(decodingCmd.find(inputOptions + " -i \"a.vob\""), std::string::npos) << decodingCmd;
    EXPECT_NE(decodingCmd.find(inputOptions + " -i \"b.vob\""), std::string::npos) << decodingCmd;

    TAVConverter plain(nullptr);
    TConvertArgs::Parse({"in.mp4", "-o", "out.mkv"}, plain);
    // A converter built directly writes -t 214, as the builder tests show, but after Parse the
    // recording time is 0.
    EXPECT_EQ(plain.ConvertOptions().RecordingTime(), 0); // no 214 s limit from the command line
}

// Fractions of a second reach the engine as they were given, never cut to whole seconds.
TEST(ConvertCliArgs, FractionalStartAndDurationAreHonoured) {
    TAVConverter converter(nullptr);
    // The six-decimal text is the form MakeCmd writes with ExactTimes on, so 0.25 and 0.5 are not
    // cut to 0.
    TConvertArgs::Parse({"in.mp4", "-o", "out.mkv", "--start", "0.25", "--duration", "0.5"}, converter);
    const std::string cmd = converter.MakeCmd();
    EXPECT_NE(cmd.find(" -ss 0.250000 "), std::string::npos) << cmd;
    EXPECT_NE(cmd.find(" -t 0.500000 "), std::string::npos) << cmd;
}

TEST(ConvertCliArgs, CommandLinePassesThrough) {
    TAVConverter converter(nullptr);
    // With --cmd as the only option, the text after it is returned unchanged, quotes included.
    EXPECT_EQ(TConvertArgs::Parse({"--cmd", "-i \"a b.avi\" out.mp4"}, converter), "-i \"a b.avi\" out.mp4");
}

TEST(ConvertCliArgs, BadArgumentsAreRefused) {
    // Each vector must throw TUsageError. The cases cover: no input or no -o, -o without a value,
    // an unknown option, a size without height or with zero width, a non-numeric rate, a 300 s
    // duration, a negative start, an unknown profile or variant, --cmd beside other options, --cmd
    // empty or blank, and decoder options with no '=', an empty name or value, a blank, a quote,
    // or a leading dash in the name.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"in.avi"},
        {"-o", "out.mp4"},
        {"in.avi", "-o"},
        {"in.avi", "-o", "o.mp4", "--bogus"},
        {"in.avi", "-o", "o.mp4", "--size", "640"},
        {"in.avi", "-o", "o.mp4", "--size", "0x480"},
        {"in.avi", "-o", "o.mp4", "--rate", "fast"},
        {"in.avi", "-o", "o.mp4", "--duration", "300"},
        {"in.avi", "-o", "o.mp4", "--start", "-1"},
        {"in.avi", "-o", "o.mp4", "--profile", "vhs"},
        {"in.avi", "-o", "o.mp4", "--profile", "vcd:secam"},
        {"in.avi", "-o", "o.mp4", "--cmd", "x"},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "palette"},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "=x"},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "palette="},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "palette=a b"},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "x=\"-y"},
        {"in.avi", "-o", "o.mp4", "--decoder-option", "-i=x"},
        {"--cmd"},
        {"--cmd", "  "},
    };
    for (const auto& args : cases) {
        // A fresh converter per case, so a model left partly filled by one case cannot affect the
        // next.
        TAVConverter converter(nullptr);
        EXPECT_THROW(TConvertArgs::Parse(args, converter), TUsageError) << ::testing::PrintToString(args);
    }
}

TEST(ConvertCliArgs, FrameRates) {
    struct Case {
        const char* text;
        int num, den;
    };
    for (const Case& c : {Case{"25", 25, 1}, Case{"29.97", 30000, 1001}, Case{"23.976", 24000, 1001},
                          Case{"12.5", 25, 2}, Case{"30000/1001", 30000, 1001}}) {
        int num = 0;
        int den = 0;
        // The ratio is compared rather than num and den, so 12.5 passes as 25/2 or any equal
        // fraction. 23.976 must still come out as 24000/1001 rather than 23976/1000.
        TConvertArgs::ParseRate("--rate", c.text, num, den);
        EXPECT_DOUBLE_EQ(static_cast<double>(num) / den, static_cast<double>(c.num) / c.den) << c.text;
    }
}

namespace {

// The program run with the stand-in engine (picked up from the working directory by the loader).
class ConvertCliRun : public ::testing::Test {
protected:
    void Start(const std::string& commandLine) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid = ::fork();
        ASSERT_GE(pid, 0);
        // In the child, stderr is pointed at the pipe's write end and both original ends are
        // closed.
        if (pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // The working directory decides which engine the loader picks up. Exit codes 99 and 98
            // mark a failed chdir and a failed exec, and _exit skips the exit handlers the child
            // inherited.
            if (::chdir(QV_FAKE_ENGINE_DIR) != 0) {
                ::_exit(99);
            }
            // The program runs as quorvex convert --cmd <line>, so the whole script reaches it as
            // one argument.
            const std::string program = std::string(QV_BUILD_BIN_DIR) + "/quorvex";
            ::execl(program.c_str(), program.c_str(), "convert", "--cmd", commandLine.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(98);
        }
        ::close(fds[1]);
        // The parent has closed its write end, so a read returns 0 once the program's side of the
        // pipe is closed.
        errFd = fds[0];
    }

    // Reads stderr until text appears or the program ends; true when it appeared.
    bool WaitForText(const std::string& text) {
        // 20 s overall, waiting in 100 ms poll steps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Text collected by an earlier call is found without waiting again.
            if (err.find(text) != std::string::npos) {
                return true;
            }
            pollfd p{errFd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(errFd, buffer, sizeof buffer);
                // On end of file or a read error, the answer is whatever has been collected so
                // far.
                if (n <= 0) {
                    return err.find(text) != std::string::npos;
                }
                err.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    // Exit code of the program (it is killed after 20 s).
    int Finish() {
        // This text is not expected in any output, so the call reads stderr until end of file or
        // the 20 s deadline, leaving err complete.
        WaitForText("\x01never");
        int status = 0;
        // Up to 200 tries of 100 ms, about 20 s more, for the program to exit.
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
            ::usleep(100000);
        }
        // If the program is still running, it is killed and reaped, and the test is marked failed.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
        }
        ::close(errFd);
        // pid is reset so TearDown does not signal a process that has already been reaped.
        pid = -1;
        // A normal exit gives its own code, and a death by signal gives 128 plus the signal
        // number, so SIGINT (2) gives 130.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Kills and reaps a child still running when an ASSERT ended the test before Finish.
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Child started by the latest Start, or -1 when there is none.
    pid_t pid = -1;
    // Read end of the stderr pipe.
    int errFd = -1;
    // All stderr text read so far, kept across WaitForText calls.
    std::string err;
};

} // namespace

TEST_F(ConvertCliRun, ExitCodeIsZeroOnlyWhenTheConversionCompleted) {
    // stderr is a pipe here, so progress arrives as plain lines with no carriage returns.
    Start("-fake pp=20,finish -i in.avi out.mp4");
    EXPECT_EQ(Finish(), 0) << err;
    // Not a terminal: plain progress lines.
    EXPECT_NE(err.find("progress 100%"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);

    err.clear();
    Start("-fake \"err=Unknown encoder 'zzz',finish\"");
    // An error from the engine ends the program with 1, and its message appears on stderr.
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(err.find("Unknown encoder 'zzz'"), std::string::npos) << err;

    err.clear();
    Start("-fake ret=-2");
    // A failing engine return value also gives exit code 1.
    EXPECT_EQ(Finish(), 1);
}

TEST_F(ConvertCliRun, FirstInterruptStopsCleanlySecondAborts) {
    Start("-fake pp=5,wait,finish");
    // A single SIGINT stops the run; the program ends with 130 and prints "stopped".
    ASSERT_TRUE(WaitForText("progress 100%")) << err;
    ::kill(pid, SIGINT);
    EXPECT_EQ(Finish(), 130);
    EXPECT_NE(err.find("stopped"), std::string::npos) << err;

    err.clear();
    Start("-fake pp=5,hang,finish");
    ASSERT_TRUE(WaitForText("progress 100%")) << err;
    ::kill(pid, SIGINT);
    ASSERT_TRUE(WaitForText("stopping")) << err;
    ::kill(pid, SIGINT);
    EXPECT_EQ(Finish(), 130);
    EXPECT_NE(err.find("aborted"), std::string::npos) << err;
}

// `timeout` and service managers signal the process and then its group: a SIGTERM or SIGHUP that arrives
// again while the output is being finished is the same request, and only a Ctrl-C ends the process at once.
TEST_F(ConvertCliRun, RepeatedTermOrHangupKeepsFinishingTheOutput) {
    // For SIGTERM (15) and SIGHUP (1) the expected exit codes are 143 and 129.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        err.clear();
        Start("-fake pp=5,hang,finish");
        ASSERT_TRUE(WaitForText("progress 100%")) << err;
        ::kill(pid, signal);
        ASSERT_TRUE(WaitForText("stopping")) << err;
        ::kill(pid, signal);
        ::usleep(300000);
        // waitpid with WNOHANG returns 0 while the child still runs, so the repeated signal must
        // not have ended it within 300 ms.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a repeated " << signal << " ended the program";
        ::kill(pid, SIGINT);
        // The later SIGINT aborts the run, yet the exit code still reflects the first signal
        // received.
        EXPECT_EQ(Finish(), 128 + signal);
        EXPECT_NE(err.find("aborted"), std::string::npos) << err;
    }
}
