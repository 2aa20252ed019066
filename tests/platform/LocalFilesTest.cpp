// TLocalFiles: the files an FFmpeg input URL reads through its wrapping protocols, and the outputs that are
// one of them.
#include "TempDir.h"
#include "platform/TLocalFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using quorvex::TLocalFiles;
using Paths = std::vector<std::string>;

TEST(LocalFiles, UrlsNameTheFilesBehindTheirProtocols) {
    const struct {
        const char* url;
        Paths paths;
    } cases[] = {
        {"in.mp4", {"in.mp4"}},
        {"/a/b:c.mp4", {"/a/b:c.mp4"}},
        {"file:in.mp4", {"in.mp4"}},
        {"FILE:in.mp4", {"in.mp4"}},
        {"async:cache:file:/x/in.mp4", {"/x/in.mp4"}},
        {"crypto:in.enc", {"in.enc"}},
        {"crypto+file:in.enc", {"in.enc"}},
        {"concat:a.mpg|b.mpg|file:c.mpg", {"a.mpg", "b.mpg", "c.mpg"}},
        {"subfile,,start,0,end,0,,:in.mp4", {"in.mp4"}},
        {"subfile,|start|10|end|2000||:async:in.vob", {"in.vob"}},
        {"subfile:in.mp4", {"in.mp4"}},
        {"http://host/in.mp4", {}},
        {"rtsp://127.0.0.1:8554/x", {}},
        {"pipe:0", {}},
        {"stream:1234.vob", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLocalFiles::PathsOfUrl(c.url), c.paths) << c.url;
    }
}

TEST(LocalFiles, ConcatfReadsItsListAndTheFilesItNames) {
    qvtest::TempDir dir;
    const std::string list = dir.File("list.txt");
    std::ofstream(list) << "a.mpg\r\nasync:b.mpg\n";
    EXPECT_EQ(TLocalFiles::PathsOfUrl("concatf:" + list), (Paths{list, "a.mpg", "b.mpg"}));
}

TEST(LocalFiles, FindsAnOutputThatIsAnInputHoweverSpelt) {
    qvtest::TempDir dir;
    const std::string in = dir.File("in.mp4");
    std::ofstream(in) << "x";
    std::filesystem::create_directory(dir.File("disc"));
    std::filesystem::create_directory(dir.File("disc/VIDEO_TS"));
    std::ofstream(dir.File("disc/VIDEO_TS/VTS_01_1.VOB")) << "x";
    std::filesystem::create_symlink(in, dir.File("link.mp4"));
    TLocalFiles inputs;
    inputs.AddUrl("async:" + in);
    inputs.AddTree(dir.File("disc"));
    const struct {
        std::string output;
        bool isInput;
    } cases[] = {
        {in, true},
        {dir.File("disc/../in.mp4"), true},
        {dir.File("link.mp4"), true},
        {"file:" + in, true},
        {dir.File("disc/VIDEO_TS/VTS_01_1.VOB"), true},
        {dir.File("disc/VIDEO_TS/new.vob"), false},
        {dir.File("out.mp4"), false},
        {"pipe:1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inputs.Find(c.output) != nullptr, c.isInput) << c.output;
        EXPECT_EQ(inputs.Refusal(c.output).empty(), !c.isInput) << c.output;
    }
}

} // namespace
