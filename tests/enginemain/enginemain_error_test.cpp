// Failures: each is logged at error level, reported through do_error and then finish, with a negative
// result and nothing left behind.

#include "EngineRun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace enginetest;

namespace {

// One command line the engine must refuse, with a piece of text that proves the refusal named the
// right cause.
struct BadJob {
    const char *name;
    std::vector<std::string> args; // "IN": a valid input, "OUT": the output, "CORPUS/x": a corpus file
    const char *log_text; // must occur in the error log
};

void PrintTo(const BadJob &job, std::ostream *os)
{
    *os << job.name;
}

class EngineMainErrors : public ::testing::TestWithParam<BadJob> {};

// Each case gets a fresh 0.4 s input, so "IN" is always a valid file and the refusal comes from
// the other arguments. The checks need exactly one do_error, then one finish, a negative result
// and no output file.
TEST_P(EngineMainErrors, ReportErrorThenFinish)
{
    const BadJob &job = GetParam();
    TempDir dir;
    const std::string in = dir.File("in.mkv");
    ASSERT_TRUE(
        make_media("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=d=0.4 -c:v mpeg4 -c:a aac '" + in + "'"));
    const std::string out = dir.File("out.mp4");
    EngineRun run;
    // Copied by value, so replacing a placeholder leaves the shared kBadJobs table unchanged.
    for (std::string a : job.args) {
        if (a == "IN")
            a = in;
        else if (a == "OUT")
            a = out;
        else if (a.rfind("CORPUS/", 0) == 0) {
            // substr(7) drops the seven characters of "CORPUS/": "CORPUS/x.mp4" becomes
            // QV_CORPUS_DIR + "/x.mp4".
            a = std::string(QV_CORPUS_DIR) + "/" + a.substr(7);
            if (!std::filesystem::exists(a))
                GTEST_SKIP() << "corpus file missing: " << a;
        }
        run.args.push_back(a);
    }
    ErrorLog log;
    EXPECT_LT(run.run(), 0);
    // Exactly one: a second report for the same failure fails the test just as a missing one does.
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(run.finishes, 1);
    EXPECT_TRUE(run.error_before_finish);
    EXPECT_NE(log.text().find(job.log_text), std::string::npos) << log.text();
    EXPECT_FALSE(std::filesystem::exists(out)) << "a refused job must not create its output";
}

// The names become test names through the lambda at the instantiation, so each must be unique and
// made of letters, digits and underscores only. In MissingOptionValue, -vcodec comes last so that
// it has no value to take.
const BadJob kBadJobs[] = {
    {"MissingInput", {"-i", "/nonexistent/missing.mkv", "OUT"}, "missing.mkv"},
    {"CorruptCorpusFile", {"-i", "CORPUS/damaged_mp4_malformed_free_box_no_moov.mp4", "OUT"}, "damaged_mp4"},
    {"UnknownEncoder", {"-i", "IN", "-acodec", "libopencore_amrnb", "OUT"}, "libopencore_amrnb"},
    {"UnparsableFilter", {"-i", "IN", "-vf", "scale=w=10:h=10[x];;[", "OUT"}, "Error parsing filtergraph"},
    {"UnknownFilter", {"-i", "IN", "-af", "nosuchfilter=1", "OUT"}, "nosuchfilter"},
    {"UnknownOption", {"-i", "IN", "-bogus_option", "1", "OUT"}, "Unrecognized option 'bogus_option'"},
    {"MissingOptionValue", {"-i", "IN", "OUT", "-vcodec"}, "Missing argument for option 'vcodec'"},
    {"NoOutput", {"-i", "IN"}, "At least one output file must be specified"},
    {"ProgramNameOnly", {}, "No input file"},
    {"UnknownInputFormat", {"-f", "nosuchformat", "-i", "IN", "OUT"}, "nosuchformat"},
    {"UnknownTarget", {"-i", "IN", "-target", "pal-laserdisc", "OUT"}, "Unknown target 'pal-laserdisc'"},
    // An input forced to 20 fps matches none of the norms.
    {"TargetNormNotTold", {"-r", "20", "-i", "IN", "-target", "dvd", "OUT"}, "Cannot tell the norm"},
    {"UnknownFrameTimingMode", {"-i", "IN", "-fps_mode", "sometimes", "OUT"}, "Invalid frame timing mode"},
    {"BadLoopCount", {"-stream_loop", "-2", "-i", "IN", "OUT"}, "Invalid loop count"},
    {"BadQualityScale", {"-i", "IN", "-q:v", "good", "OUT"}, "Invalid quality scale"},
    {"UnknownGraphLabel",
     {"-i", "IN", "-filter_complex", "[nowhere]hflip[v]", "-map", "[v]", "OUT"},
     "neither an input stream nor an output of another filtergraph"},
    // Two graphs feeding each other through the labels [a] and [b].
    {"CycleOfGraphs",
     {"-i", "IN", "-filter_complex", "[0:v][b]overlay[a]", "-filter_complex", "[a]split[b][v]", "-map", "[v]", "OUT"},
     "chained filtergraphs must not form a cycle"},
    {"TargetOnInput", {"-target", "pal-dvd", "-i", "IN", "OUT"}, "-target cannot be applied to input"},
    {"LoopOnOutput", {"-i", "IN", "-stream_loop", "1", "OUT"}, "-stream_loop cannot be applied to output"},
    {"MissingFilterScript",
     {"-i", "IN", "-filter_complex_script", "/nonexistent/graph.txt", "OUT"},
     "/nonexistent/graph.txt"},
};

INSTANTIATE_TEST_SUITE_P(Bad, EngineMainErrors, ::testing::ValuesIn(kBadJobs),
                         [](const ::testing::TestParamInfo<BadJob> &i) { return std::string(i.param.name); });

// argc 0 with a null argv gets past EngineRun, so the callback record is built by hand. It is
// zero-initialised, and owner points at the local error counter that do_error increments.
TEST(EngineMainErrorsEmpty, EmptyArgumentVector)
{
    int errors = 0, finishes = 0;
    EncodeCallback cb{};
    cb.owner = &errors;
    cb.do_error = [](void *owner) { ++*static_cast<int *>(owner); };
    cb.finish = [](void *) {};
    ErrorLog log;
    // The second call below checks only the result, since a null record leaves nothing to count.
    EXPECT_LT(ffmpeg_main(0, nullptr, &cb), 0);
    EXPECT_EQ(errors, 1);
    EXPECT_NE(log.text().find("Empty command line"), std::string::npos);
    (void)finishes;
    // Without any callback record the engine still refuses cleanly.
    EXPECT_LT(ffmpeg_main(0, nullptr, nullptr), 0);
}

} // namespace
