// TDvdInfo on the test disc in its three forms, cross-checked with lsdvd.
#include "disc/TDvdInfo.h"
#include "platform/Exception.h"

#include "DvdTestDisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace quorvex;

// What the test disc should hold for one title: its chapter count, length in seconds, audio
// language names and codes, and subtitle language names.
struct ExpectedTitle {
    int chapters;
    double seconds;
    std::vector<std::string> audio;
    std::vector<std::string> audioCodes;
    std::vector<std::string> subtitles;
};

// Titles 1 to 3 in order; every chapter lasts 2 s, so each title's length is its chapter count
// times 2.
const std::vector<ExpectedTitle> kTitles = {
    {3, 6.0, {"English", "German"}, {"eng", "ger"}, {"English"}},
    {2, 4.0, {"English", "German"}, {"eng", "ger"}, {}},
    {1, 2.0, {"French"}, {"fre"}, {}},
};

// lsdvd's view: per title its length in seconds, chapter, audio and subpicture counts, angles.
struct LsdvdTitle {
    double seconds = 0;
    int chapters = 0;
    int audio = 0;
    int subpictures = 0;
    int angles = 0;
};

// Runs lsdvd -x on the disc, expecting exit code 0, and collects one entry per matching title
// line.
std::vector<LsdvdTitle> lsdvd(const std::string& disc) {
    auto r = qvtest::Run({"lsdvd", "-x", disc});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<LsdvdTitle> titles;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        LsdvdTitle t;
        int h = 0;
        int m = 0;
        double sec = 0;
        // sscanf returns the number of stored conversions, and %*d fields are not counted, so 6
        // means the whole title line matched.
        if (std::sscanf(
                line.c_str(),
                "Title: %*d, Length: %d:%d:%lf Chapters: %d, Cells: %*d, Audio streams: %d, Subpictures: %d",
                &h, &m, &sec, &t.chapters, &t.audio, &t.subpictures) == 6) {
            // A length such as 0:00:06.000 gives 0*3600 + 0*60 + 6.0 = 6.0 s.
            t.seconds = h * 3600.0 + m * 60.0 + sec;
            titles.push_back(t);
        } else if (std::size_t at = line.find("Number of Angles: ");
                   at != std::string::npos && !titles.empty()) {
            // 18 is the length of "Number of Angles: ". The count goes to the most recent title,
            // and such a line before any title is ignored.
            titles.back().angles = std::atoi(line.c_str() + at + 18);
        }
    }
    return titles;
}

class DvdInfoTest : public ::testing::TestWithParam<const char*> {
protected:
    // Maps the test parameter to the disc's folder, its VIDEO_TS subfolder, or, for any other
    // value, the ISO image.
    std::string DiscPath() {
        qvtest::DvdTestDisc disc = qvtest::TestDisc();
        std::string form = GetParam();
        if (form == "folder") {
            return disc.folder.string();
        }
        if (form == "VIDEO_TS") {
            return (disc.folder / "VIDEO_TS").string();
        }
        return disc.iso.string();
    }
};

TEST_P(DvdInfoTest, DescribesEveryTitleLikeLsdvd) {
    std::string path = DiscPath();
    TDvdInfo info(path);
    ASSERT_EQ(info.TitleCount(), 3);
    std::vector<LsdvdTitle> peer = lsdvd(path);
    ASSERT_EQ(peer.size(), 3u);
    for (int t = 0; t < info.TitleCount(); ++t) {
        SCOPED_TRACE("title " + std::to_string(t + 1));
        TDvdTitle* title = info.Title(t);
        const ExpectedTitle& want = kTitles[static_cast<std::size_t>(t)];
        EXPECT_EQ(title->TitleIndex(), t + 1);
        EXPECT_EQ(title->ChapterCount(), want.chapters);
        EXPECT_DOUBLE_EQ(title->Duration(), want.seconds);
        // Hours, Minutes and Seconds must add up to the integer part of the expected length.
        EXPECT_EQ(title->Hours() * 3600 + title->Minutes() * 60 + title->Seconds(),
                  static_cast<int>(want.seconds));
        EXPECT_EQ(title->AngleCount(), 1);
        for (int c = 0; c < title->ChapterCount(); ++c) {
            EXPECT_EQ(title->Chapter(c)->ChapterIndex(), c + 1);
            EXPECT_DOUBLE_EQ(title->Chapter(c)->Duration(), 2.0);
            EXPECT_EQ(title->Chapter(c)->Seconds(), 2);
        }
        ASSERT_EQ(title->AudioCount(), static_cast<int>(want.audio.size()));
        for (int a = 0; a < title->AudioCount(); ++a) {
            EXPECT_EQ(title->Audio(a)->Lang(), want.audio[static_cast<std::size_t>(a)]);
            EXPECT_EQ(title->Audio(a)->LangCode(), want.audioCodes[static_cast<std::size_t>(a)]);
        }
        ASSERT_EQ(title->SubtitleCount(), static_cast<int>(want.subtitles.size()));
        for (int s = 0; s < title->SubtitleCount(); ++s) {
            EXPECT_EQ(title->Subtitle(s)->Lang(), want.subtitles[static_cast<std::size_t>(s)]);
        }
        // lsdvd's entries are in title order, so index t pairs with title t + 1.
        const LsdvdTitle& other = peer[static_cast<std::size_t>(t)];
        EXPECT_DOUBLE_EQ(title->Duration(), other.seconds);
        EXPECT_EQ(title->ChapterCount(), other.chapters);
        EXPECT_EQ(title->AudioCount(), other.audio);
        EXPECT_EQ(title->SubtitleCount(), other.subpictures);
        EXPECT_EQ(title->AngleCount(), other.angles);
    }
    // Title and Chapter take zero-based indexes: 3 is one past the three titles and one past title
    // 1's three chapters.
    EXPECT_THROW(info.Title(3), Exception);
    EXPECT_THROW(info.Title(0)->Chapter(3), Exception);
}

// Each test runs once for each of the three disc forms.
INSTANTIATE_TEST_SUITE_P(Forms, DvdInfoTest, ::testing::Values("folder", "VIDEO_TS", "iso"));

} // namespace
