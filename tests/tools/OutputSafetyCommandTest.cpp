// No command of the tool destroys a file it was not asked to replace: an output that is one of the inputs
// (behind protocols, links, other spellings, inside a disc) is refused before anything is written; a picture
// that cannot be written leaves the file that was there; a write-protected file is not replaced.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Path of the quorvex binary in the build's bin folder.
std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

// Whole file content as bytes, so comparisons see any change, including binary ones.
std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the temporary files a replacement leaves in folder (".NAME.partial-XXXXXX").
std::vector<std::string> partials(const fs::path& folder) {
    // Scans only the folder's top level, not subfolders, and takes every name containing
    // ".partial-".
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

class ToolsOutputSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Dummy sound and an offscreen Qt platform let play and preview run without a sound device
        // or a display.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        dir = new qvtest::TempDir;
        // Made once per suite: a 2-second 160x120 clip with AAC sound, copied into each test's own
        // folder.
        master = dir->File("master.mp4");
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2", "-f", "lavfi", "-i",
                        "sine=sample_rate=8000:d=2", "-c:v", "mpeg4", "-c:a", "aac", master});
        picture = dir->File("master.png");
        // One PNG frame, the preview input in the tests that guard a picture.
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120", "-frames:v", "1", picture});
    }
    static void TearDownTestSuite() { delete dir; }

    // A fresh folder holding in.mp4, a copy of the test clip.
    void SetUp() override {
        // A new folder per test, removed with the fixture, so links, locked files and partials
        // never carry over from one test to the next.
        work = std::make_unique<qvtest::TempDir>();
        in = work->File("in.mp4");
        fs::copy_file(master, in);
        // Bytes every case compares in.mp4 against and restore writes back.
        original = readAll(in);
    }

    // Puts the clip's content back into in.mp4 (the same file: links to it stay links to it).
    void restore() const { std::ofstream(in, std::ios::binary | std::ios::trunc) << original; }

    static qvtest::CommandResult run(std::vector<std::string> args) {
        args.insert(args.begin(), tool());
        return qvtest::Run(args);
    }
    // The tool with files limited to `blocks` KiB, SIGXFSZ ignored: a write beyond fails as on a full disk.
    static qvtest::CommandResult runWithFileLimit(int blocks, std::vector<std::string> args) {
        // bash runs the script with $0 as the tool and $@ as the remaining arguments; ignoring
        // XFSZ turns a write over the limit into an error instead of a killed process, and exec
        // makes the tool's exit code the result.
        args.insert(args.begin(),
                    {"bash", "-c",
                     "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"", tool()});
        return qvtest::Run(args);
    }

    static qvtest::TempDir* dir;
    static std::string master;
    static std::string picture;
    // Per-test state, rebuilt in SetUp; dir, master and picture are shared by the whole suite.
    std::unique_ptr<qvtest::TempDir> work;
    std::string in;
    std::string original;
};

qvtest::TempDir* ToolsOutputSafety::dir = nullptr;
std::string ToolsOutputSafety::master;
std::string ToolsOutputSafety::picture;

TEST_F(ToolsOutputSafety, ConvertRefusesAnOutputThatAnInputReadsThroughAProtocol) {
    const std::string other = work->File("other.mp4");
    fs::copy_file(master, other);
    const std::string link = work->File("link.mp4");
    // A second name for in.mp4, so refusal must follow links as well as spellings.
    fs::create_symlink(in, link);
    // Each case reads in.mp4 through a protocol prefix, nested protocols, a concat list, a subfile
    // range, a link, or the --cmd form with -y, and writes back onto it.
    const std::vector<std::vector<std::string>> cases = {
        {"convert", "async:" + in, "-o", in},
        {"convert", "cache:" + in, "-o", in},
        {"convert", "file:" + in, "-o", in},
        {"convert", "concat:" + in, "-o", in},
        {"convert", "concat:" + other + "|" + in, "-o", in},
        {"convert", "subfile,,start,0,end,0,,:" + in, "-o", in},
        {"convert", "async:cache:" + link, "-o", in},
        {"convert", "async:" + in, "-o", link},
        {"convert", "--cmd", "-i concat:" + in + " -y " + in},
        {"convert", "--cmd", "-i async:file:" + in + " -c copy -y file:" + in},
    };
    for (const auto& args : cases) {
        const std::string label = args[1] + " " + args.back();
        const auto r = run(args);
        EXPECT_NE(r.exitCode, 0) << label << ": " << r.err;
        EXPECT_NE(r.err.find("refusing to overwrite an input"), std::string::npos) << label << ": " << r.err;
        // Byte comparison with the clip as copied: a refused case must not have touched in.mp4 at
        // all.
        EXPECT_TRUE(readAll(in) == original) << label << ": the input was changed";
    }
    // The protocols themselves still read: the same input into another file converts.
    const auto r = run({"convert", "async:" + in, "-o", work->File("copy.mkv")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(qvtest::Ffprobe(work->File("copy.mkv")).is_null());
}

TEST_F(ToolsOutputSafety, ThumbnailAndPreviewRefuseTheirInputHoweverNamed) {
    const std::string png = work->File("in.png");
    fs::copy_file(picture, png);
    const std::string pngOriginal = readAll(png);
    // The symbolic and hard links give in.mp4 other names; the fourth case reads one and writes
    // the other, which are the same file.
    fs::create_symlink(in, work->File("link.mp4"));
    fs::create_hard_link(in, work->File("hard.mp4"));
    // The folder must exist for "sub/../in.mp4" to resolve to in.mp4.
    fs::create_directory(work->File("sub"));
    const struct {
        std::vector<std::string> args;
        std::string input; // the file that must stay as it was
    } cases[] = {
        {{"probe", in, "--thumbnail", in}, in},
        {{"probe", in, "--thumbnail", work->File("sub/../in.mp4")}, in},
        {{"probe", in, "--thumbnail", work->File("link.mp4")}, in},
        {{"probe", work->File("link.mp4"), "--thumbnail", work->File("hard.mp4")}, in},
        {{"probe", "async:" + in, "--thumbnail", in}, in},
        {{"preview", png, "--out", png}, png},
        {{"preview", "file:" + png, "--out", work->File("sub/../in.png")}, png},
    };
    for (const auto& c : cases) {
        const std::string label = c.args[0] + " " + c.args[1] + " -> " + c.args[3];
        // Both inputs are reset before each case so a case that did write cannot hide a fault in
        // the next.
        restore();
        std::ofstream(png, std::ios::binary | std::ios::trunc) << pngOriginal;
        const std::string before = readAll(c.input);
        const auto r = run(c.args);
        // Exit code 1: the arguments parse, the refusal comes once the output is compared with the
        // input.
        EXPECT_EQ(r.exitCode, 1) << label << ": " << r.err;
        EXPECT_NE(r.err.find("refusing to overwrite an input"), std::string::npos) << label << ": " << r.err;
        EXPECT_TRUE(readAll(c.input) == before) << label << ": the input was changed";
    }
    // After every case the picture is still byte for byte the one copied in.
    EXPECT_TRUE(readAll(png) == pngOriginal);
}

TEST_F(ToolsOutputSafety, APictureThatCannotBeWrittenLeavesTheExistingFile) {
    const std::string keep = work->File("keep.mp4");
    fs::copy_file(master, keep);
    const std::string old = "an existing file that is not a picture\n";
    for (const char* name : {"keep.png", "keep.bmp", "locked.png"}) {
        std::ofstream(work->File(name), std::ios::binary) << old;
    }
    // Read-only for everyone, so every case writing locked.png must be turned away.
    fs::permissions(work->File("locked.png"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct {
        std::vector<std::string> args;
        std::string target;
        // Size limit in KiB for runWithFileLimit; 1 KiB is less than any of these pictures.
        int fileLimitKb; // 0: none
        const char* message;
    } cases[] = {
        // No picture format: refused before anything is opened.
        {{"preview", in, "--out", in}, in, 0, "cannot write a picture as 'mp4'"},
        {{"preview", in, "--out", keep}, keep, 0, "cannot write a picture as 'mp4'"},
        // The write fails part way (as on a full disk).
        {{"preview", in, "--out", work->File("keep.png"), "--size", "640x480"},
         work->File("keep.png"),
         1,
         "cannot write"},
        {{"probe", in, "--thumbnail", work->File("keep.bmp")},
         work->File("keep.bmp"),
         1,
         "cannot write the thumbnail"},
        // Write-protected, root included.
        {{"preview", in, "--out", work->File("locked.png")}, work->File("locked.png"), 0, "write-protected"},
        {{"probe", in, "--thumbnail", work->File("locked.png")},
         work->File("locked.png"),
         0,
         "write-protected"},
    };
    for (const auto& c : cases) {
        const std::string label = c.args[0] + " -> " + c.target;
        restore();
        const std::string before = readAll(c.target);
        // A limit of 0 runs the tool directly.
        const auto r = c.fileLimitKb ? runWithFileLimit(c.fileLimitKb, c.args) : run(c.args);
        EXPECT_NE(r.exitCode, 0) << label << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
        EXPECT_TRUE(readAll(c.target) == before) << label << ": the file was changed";
        // A failed write must also remove its temporary file.
        EXPECT_EQ(partials(work->Path()), std::vector<std::string>()) << label;
    }
    // Without a limit the same writes replace the files, keeping their permissions.
    fs::permissions(work->File("keep.png"), fs::perms::owner_read | fs::perms::owner_write);
    auto r = run({"preview", in, "--out", work->File("keep.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A PNG signature has "PNG" at bytes 1 to 3; a BMP starts with "BM".
    EXPECT_EQ(readAll(work->File("keep.png")).substr(1, 3), "PNG");
    EXPECT_EQ(fs::status(work->File("keep.png")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    r = run({"probe", in, "--thumbnail", work->File("keep.bmp")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(work->File("keep.bmp")).substr(0, 2), "BM");
    EXPECT_EQ(partials(work->Path()), std::vector<std::string>());
}

// Root included: the mode bits decide, although the system would let root write.
TEST_F(ToolsOutputSafety, ConvertAndEncryptDoNotReplaceAWriteProtectedFile) {
    const std::string old = "kept\n";
    const struct {
        std::vector<std::string> args;
        std::string target;
    } cases[] = {
        {{"encrypt", in, work->File("locked.enc"), "--key", "0123456789abcdef"}, work->File("locked.enc")},
        {{"convert", in, "-o", work->File("locked.mkv"), "--duration", "1"}, work->File("locked.mkv")},
        {{"convert", "--cmd", "-i " + in + " -t 1 -y " + work->File("locked.mkv")}, work->File("locked.mkv")},
    };
    for (const auto& c : cases) {
        const std::string label = c.args[0] + " " + c.args[1];
        // Fresh content and read-only mode before each case, since the previous case replaced and
        // then removed the target.
        std::ofstream(c.target, std::ios::binary | std::ios::trunc) << old;
        fs::permissions(c.target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << label << ": " << r.err;
        EXPECT_NE(r.err.find("write-protected"), std::string::npos) << label << ": " << r.err;
        EXPECT_EQ(readAll(c.target), old) << label;
        // The refused write left no temporary file behind.
        EXPECT_EQ(partials(work->Path()), std::vector<std::string>()) << label;
        // Writable again, it is replaced.
        fs::permissions(c.target, fs::perms::owner_read | fs::perms::owner_write);
        r = run(c.args);
        EXPECT_EQ(r.exitCode, 0) << label << ": " << r.err;
        EXPECT_NE(readAll(c.target), old) << label;
        // Removed so the next case starts from the content written above.
        fs::remove(c.target);
    }
}

} // namespace
