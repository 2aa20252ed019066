// A conversion never destroys a file it was not asked to write: an output that is one of the inputs is
// refused before anything opens, and a failed run removes what it created instead of leaving an empty,
// header-only or cut-off file behind.

#include "EngineRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace enginetest;

namespace {

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string make_input(const TempDir &dir)
{
    const std::string in = dir.File("in.mkv");
    EXPECT_TRUE(
        make_media("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=d=0.4 -c:v mpeg4 -c:a aac '" + in + "'"));
    return in;
}

struct SameFileCase {
    const char *name;
    // How the output names the input: "same", "dot" (./ spelling from the folder), "file:" scheme,
    // "symlink", "hardlink".
    const char *how;
};

void PrintTo(const SameFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineMainOutputIsInput : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(EngineMainOutputIsInput, IsRefusedAndTheInputStaysIntact)
{
    TempDir dir;
    const std::string in = make_input(dir);
    const std::string before = read_all(in);
    ASSERT_FALSE(before.empty());
    const std::string how = GetParam().how;
    std::string out = in;
    if (how == "dot") {
        out = dir.File("sub/../in.mkv");
        std::filesystem::create_directory(dir.File("sub"));
    } else if (how == "file:") {
        out = "file:" + in;
    } else if (how == "symlink") {
        out = dir.File("link.mkv");
        std::filesystem::create_symlink(in, out);
    } else if (how == "hardlink") {
        out = dir.File("hard.mkv");
        std::filesystem::create_hard_link(in, out);
    }
    EngineRun run;
    // -f: the output format is told, so only the file's identity can refuse the job.
    run.args = {"-i", in, "-t", "0.2", "-f", "matroska", out};
    ErrorLog log;
    EXPECT_LT(run.run(), 0);
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(run.finishes, 1);
    EXPECT_NE(log.text().find("is the same file as input #0"), std::string::npos) << log.text();
    EXPECT_EQ(read_all(in), before) << "the input was changed";
}

const SameFileCase kSameFileCases[] = {
    {"SamePath", "same"},        {"OtherSpelling", "dot"}, {"FileScheme", "file:"},
    {"SymbolicLink", "symlink"}, {"HardLink", "hardlink"},
};

INSTANTIATE_TEST_SUITE_P(Refused, EngineMainOutputIsInput, ::testing::ValuesIn(kSameFileCases),
                         [](const ::testing::TestParamInfo<SameFileCase> &i) { return std::string(i.param.name); });

// A second input that is the output is found as well, and a different file of the same name elsewhere
// is not mistaken for the input.
TEST(EngineMainOutputIsInputMore, AnyInputCountsAndOnlyTheSameFile)
{
    TempDir dir;
    const std::string in = make_input(dir);
    const std::string audio = dir.File("audio.wav");
    ASSERT_TRUE(make_media("-f lavfi -i sine=d=0.4 '" + audio + "'"));
    const std::string before = read_all(audio);
    {
        EngineRun run;
        run.args = {"-i", in, "-i", audio, "-map", "0:v", "-map", "1:a", "-f", "wav", audio};
        ErrorLog log;
        EXPECT_LT(run.run(), 0);
        EXPECT_NE(log.text().find("same file as input #1"), std::string::npos) << log.text();
        EXPECT_EQ(read_all(audio), before);
    }
    // Same base name, other folder: an ordinary conversion.
    std::filesystem::create_directory(dir.File("other"));
    EngineRun run;
    run.args = {"-i", in, "-t", "0.2", dir.File("other/in.mkv")};
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("other/in.mkv")));
}

// Runs that fail after their output file was created: the file goes, whatever stage the failure hit.
struct FailedRun {
    const char *name;
    std::vector<std::string> args; // "IN": the valid input, "OUT": the output
};

void PrintTo(const FailedRun &c, std::ostream *os)
{
    *os << c.name;
}

class EngineMainFailedRun : public ::testing::TestWithParam<FailedRun> {
protected:
    std::vector<std::string> args_for(const std::string &in, const std::string &out) const
    {
        std::vector<std::string> args;
        for (std::string a : GetParam().args)
            args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
        return args;
    }
};

TEST_P(EngineMainFailedRun, LeavesNoNewFileBehind)
{
    TempDir dir;
    const std::string in = make_input(dir);
    const std::string out = dir.File("out.mkv");
    EngineRun run;
    run.args = args_for(in, out);
    ErrorLog log;
    EXPECT_LT(run.run(), 0);
    EXPECT_EQ(run.errors, 1);
    EXPECT_FALSE(std::filesystem::exists(out)) << "left behind: " << std::filesystem::file_size(out) << " bytes";
    // The reason of the failure stays the last word: removing a new file is no error.
    EXPECT_EQ(log.text().find("overwritten"), std::string::npos) << log.text();
}

TEST_P(EngineMainFailedRun, SaysSoWhenItOverwroteAnExistingFile)
{
    TempDir dir;
    const std::string in = make_input(dir);
    const std::string out = dir.File("out.mkv");
    {
        std::ofstream old(out, std::ios::binary);
        old << "the user's old file";
    }
    EngineRun run;
    run.args = args_for(in, out);
    run.args.insert(run.args.begin(), "-y");
    ErrorLog log;
    EXPECT_LT(run.run(), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(log.text().find("the existing file '" + out + "' was overwritten by this conversion"), std::string::npos)
        << log.text();
}

const FailedRun kFailedRuns[] = {
    // The start lies beyond the input's end: header and trailer, no packet.
    {"NothingEncoded", {"-ss", "30", "-i", "IN", "OUT"}},
    // The second output cannot be created after the first one was.
    {"SecondOutputFails", {"-i", "IN", "-t", "0.2", "OUT", "-t", "0.2", "/nonexistent/dir/second.mkv"}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, EngineMainFailedRun, ::testing::ValuesIn(kFailedRuns),
                         [](const ::testing::TestParamInfo<FailedRun> &i) { return std::string(i.param.name); });

// A write that fails half-way (here the process's file size limit, as a full disk would) ends the run with
// an error and takes the cut-off file away.
TEST(EngineMainFailedRunPartial, WriteFailureHalfWay)
{
    TempDir dir;
    const std::string in = dir.File("in.mkv");
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v mpeg4 -q:v 2 '" + in + "'"));
    const std::string out = dir.File("out.mkv");
    EngineRun run;
    run.args = {"-i", in, "-c:v", "mpeg4", "-q:v", "2", out};
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ErrorLog log;
    const int result = run.run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_LT(result, 0) << "a write failure was reported as success";
    EXPECT_EQ(run.errors, 1);
    EXPECT_FALSE(std::filesystem::exists(out)) << "the cut-off file was left behind";
}

// What was not created by the run is never removed: a device output stays, and -n leaves the old file.
TEST(EngineMainFailedRunKeeps, DevicesAndRefusedFiles)
{
    TempDir dir;
    const std::string in = make_input(dir);
    // A null device node of our own (where the system lets us make one), so a fault cannot hit /dev/null.
    const std::string device = dir.File("null");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EngineRun run;
        run.args = {"-ss", "30", "-i", in, "-f", "matroska", device};
        EXPECT_LT(run.run(), 0);
        EXPECT_TRUE(std::filesystem::is_character_file(device));
    }
    const std::string out = dir.File("out.mkv");
    {
        std::ofstream old(out, std::ios::binary);
        old << "keep me";
    }
    EngineRun run;
    run.args = {"-n", "-i", in, out};
    EXPECT_LT(run.run(), 0);
    EXPECT_EQ(read_all(out), "keep me");
}

} // namespace
