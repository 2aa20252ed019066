// The probe on real files made elsewhere, compared with ffprobe's answers stored beside them; damaged
// files must give an error or a partial result, never a crash, a hang or a leak.
#include "probe/TAVProbe.h"

#include "binding/EntryPoints.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

nlohmann::json storedProbe(const fs::path& file) {
    std::ifstream in(file.parent_path() / "probe" / (file.filename().string() + ".json"));
    return nlohmann::json::parse(in, nullptr, false);
}

// Whether ffprobe reads any packet of the first video stream (some files carry a header only).
bool peerReadsVideo(const fs::path& file) {
    // "csv=p=0" prints only the packet count. atoi gives 0 for an empty or non-numeric answer, so
    // a failed count reads as "no video read", the same as a header-only file.
    auto r = qvtest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    return r.exitCode == 0 && std::atoi(r.out.c_str()) > 0;
}

// Splits the corpus by the "damaged_" prefix: each test sees one half, and the manifest and readme
// are left out. An unset corpus directory gives an empty list, which the tests turn into a skip.
std::vector<fs::path> corpusFiles(bool damaged) {
    std::vector<fs::path> files;
    const fs::path corpus = qvtest::CorpusDir();
    if (corpus.empty()) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "MANIFEST.tsv" || name == "README.md") {
            continue;
        }
        // rfind with position 0 only matches at the start, so this is a prefix test. Comparing it
        // with damaged keeps the files on the asked side.
        if ((name.rfind("damaged_", 0) == 0) == damaged) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no fixed order, so sorting keeps the file order, and the failure
    // traces, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads pictures up to the end, within a bound that no file of the corpus comes near.
void readToTheEnd(TAVProbe& probe) {
    // Two guards keep a damaged file from hanging the loop: at most 5000 pictures, and an early
    // stop when the position no longer moves.
    for (int i = 0; i < 5000 && !probe.Eof(); ++i) {
        std::int64_t before = probe.TimeStamp();
        try {
            probe.NextFrame();
        } catch (const Exception&) {
            return; // a packet the decoder refused: reported, nothing more to read
        }
        // A position that stays the same is tolerated for the first 101 steps, since a decoder may
        // take several packets before it shows a picture. After that, a stalled position ends the
        // read.
        if (!probe.Eof() && probe.TimeStamp() == before && i > 100) {
            break;
        }
    }
}

TEST(ProbeComponentCorpus, MatchesFfprobeOnRealFiles) {
    const auto files = corpusFiles(false);
    if (files.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const nlohmann::json peer = storedProbe(file);
        ASSERT_FALSE(peer.is_discarded());
        TAVProbe probe;
        probe.SetFileName(file.string());
        probe.SetThumbnailWidth(96);
        // A file ffprobe can read must open, but one failure is recorded and the loop goes on to
        // the other files.
        try {
            probe.SetActive(true);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
            continue;
        }
        // Without a "format" object ffprobe failed too, so nothing is compared, whether or not the
        // probe opened.
        if (!peer.contains("format")) {
            continue; // ffprobe could not read it either
        }
        ASSERT_TRUE(probe.Active());
        const auto& format = peer["format"];
        EXPECT_EQ(probe.Format(), format["format_name"].get<std::string>());
        EXPECT_EQ(probe.StreamCount(), format["nb_streams"].get<int>());
        if (format.contains("duration")) {
            EXPECT_NEAR(probe.Duration(), std::stod(format["duration"].get<std::string>()), 1e-6);
        }
        if (format.contains("start_time")) {
            // StartTime is in microseconds and ffprobe gives seconds, so it is divided by 1e6. For
            // example, 1400000 is compared with "1.400000".
            EXPECT_NEAR(static_cast<double>(probe.StartTime()) / 1e6,
                        std::stod(format["start_time"].get<std::string>()), 1e-6);
        }
        const auto& streams = peer["streams"];
        // Every stream's codec is compared by the libavcodec descriptor name. A codec without a
        // descriptor compares as the empty string.
        for (unsigned i = 0; i < probe.Handle()->nb_streams; ++i) {
            const AVCodecDescriptor* d =
                avcodec_descriptor_get(probe.Handle()->streams[i]->codecpar->codec_id);
            if (streams[i].contains("codec_name")) {
                EXPECT_EQ(d ? std::string(d->name) : "", streams[i]["codec_name"].get<std::string>()) << i;
            }
        }
        if (probe.HasVideo()) {
            const auto& video = streams[probe.VideoStreamIndex()];
            EXPECT_EQ(video["codec_type"], "video");
            EXPECT_EQ(probe.VideoWidth(), video["width"].get<int>());
            EXPECT_EQ(probe.VideoHeight(), video["height"].get<int>());
            // The thumbnail must be empty exactly when ffprobe reads no packet of the first video
            // stream.
            EXPECT_EQ(probe.Bitmap().Empty(), !peerReadsVideo(file));
        }
        if (probe.HasAudio()) {
            bool found = false;
            // The probe's chosen audio stream may not be the first one, so any audio stream with
            // the same rate and channel count counts as a match.
            for (const auto& s : streams) {
                found |= s["codec_type"] == "audio" &&
                         std::stoi(s["sample_rate"].get<std::string>()) == probe.SampleRate() &&
                         s["channels"].get<int>() == probe.Channels();
            }
            EXPECT_TRUE(found) << probe.SampleRate() << " Hz, " << probe.Channels() << " channels";
        }
        // A file without chapters is treated as an empty chapter list, so only files that have
        // chapters check the count and the first start.
        const auto& chapters = peer.contains("chapters") ? peer["chapters"] : nlohmann::json::array();
        if (!chapters.empty()) {
            ASSERT_EQ(probe.ChapterCount(), static_cast<int>(chapters.size()));
            EXPECT_EQ(probe.GetChapterStart(0),
                      std::llround(std::stod(chapters[0]["start_time"].get<std::string>()) * 1e6));
        }
        if (probe.HasVideo() && !probe.Bitmap().Empty()) {
            // A seek to half the span between start and end must still leave a decoded picture
            // whenever the opening produced one.
            probe.SetTimeStamp((probe.EndTime() - probe.StartTime()) / 2);
            EXPECT_FALSE(probe.Bitmap().Empty());
        }
    }
}

// Damaged files carry no expected values. The probe must either refuse with a message and stay
// inactive, or open, read to the end and seek back to the start with every call returning.
TEST(ProbeComponentCorpus, DamagedFilesNeverCrashOrHang) {
    const auto files = corpusFiles(true);
    if (files.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TAVProbe probe;
        probe.SetFileName(file.string());
        probe.SetThumbnailWidth(64);
        try {
            probe.SetActive(true);
        } catch (const Exception& e) {
            EXPECT_FALSE(probe.Active());
            EXPECT_FALSE(e.Message().empty());
            continue;
        }
        if (probe.Active()) {
            readToTheEnd(probe);
            probe.SetTimeStamp(0);
        }
    }
}

} // namespace
} // namespace quorvex
