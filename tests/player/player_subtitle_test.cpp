// Subtitles while playing: text cues reach OnSubtitle only while due, bitmap (DVD) subtitles are blended
// into the presented BGRA pictures, seeks and stream switches leave no stale subtitle behind.
#include "PlayerHarness.h"

#include "TestSupport.h"
#include "binding/avlib.h"
#include "platform/MainThread.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

namespace quorvex {
namespace {

// Same fixture as the other player tests: dummy SDL audio unless a driver is already set.
class PlayerSubtitle : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

// One cue of a generated SRT file: start and end in seconds and its text.
struct TCue {
    double start, end;
    const char* text;
};

// Formats seconds as SRT time, rounded to the nearest millisecond; hours and minutes are fixed at
// 00, so the output is valid only below 60 s, as every cue here is.
std::string SrtTime(double t) {
    char buf[32];
    // e.g. 1.6 s gives 1600 ms, printed as 00:00:01,600.
    const int ms = static_cast<int>(t * 1000 + 0.5);
    std::snprintf(buf, sizeof buf, "00:00:%02d,%03d", ms / 1000, ms % 1000);
    return buf;
}

// A 3 s clip (video + sound) with one text subtitle stream made from cues, in the given codec (srt, ass).
std::string TextSubClip(const std::string& name, const std::vector<TCue>& cues, const std::string& codec) {
    // The inner scope closes the ofstream so the file is complete before ffmpeg reads it.
    const std::string srt = (playertest::TempDir() / (name + ".srt")).string();
    {
        std::ofstream out(srt);
        // SRT cue numbers start at 1.
        int n = 1;
        for (const TCue& c : cues) {
            out << n++ << "\n" << SrtTime(c.start) << " --> " << SrtTime(c.end) << "\n" << c.text << "\n\n";
        }
    }
    // Input 2 is the SRT file; -c:s converts it to the requested subtitle codec in Matroska, and
    // the single quotes keep the temp path one word on the command line.
    return playertest::MakeClip(name + ".mkv",
                                "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i "
                                "sine=frequency=440:sample_rate=44100:duration=3 -i '" +
                                    srt +
                                    "' -map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -g 25 "
                                    "-pix_fmt yuv420p -c:a aac -ac 2 -c:s " +
                                    codec);
}

// What OnSubtitle reported, with the shown picture's time stamp and serial.
struct TSubtitleLog {
    // One OnSubtitle call, with the video clock's time stamp and serial at that moment and whether
    // it ran on the main thread.
    struct TEvent {
        std::string text, ass;
        double pts;
        int serial;
        bool mainThread;
    };
    // The lock is needed because OnSubtitle runs on another thread
    // (TextCuesFireWhileDueAndStopAfterTheirEnd expects so) while the test thread reads the
    // events.
    std::mutex lock;
    std::vector<TEvent> events;

    void Attach(TAVPlayer& player) {
        // Attach must be called before OpenMovie, or early cues are not recorded; the handler
        // reads the player's video clock on every call.
        player.OnSubtitle = [this, &player](TObject*, const std::string& text, const std::string& ass) {
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(
                {text, ass, player.Sync().vidclk.Pts(), player.Sync().vidclk.Serial(), IsMainThread()});
        };
    }
    // A copy is returned so the caller can walk the events without holding the lock.
    std::vector<TEvent> Snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
};

// Two cues with a gap between 0.8 s and 1.6 s in which neither is due.
const std::vector<TCue> kCues = {{0.2, 0.8, "Alpha"}, {1.6, 2.4, "Beta"}};

// How far the muxer shifted the cues: the subtitle stream's start against the first cue's.
double CueShift(const std::string& clip, const TCue& first) {
    // The shift is 0 when ffprobe fails or the clip has no subtitle stream; e.g. a start_time of
    // 0.2 with the first cue at 0.2 gives no shift.
    const auto probe = qvtest::Ffprobe(clip);
    if (probe.is_null()) {
        return 0.0;
    }
    for (const auto& st : probe["streams"]) {
        if (st.value("codec_type", std::string()) == "subtitle") {
            // ffprobe reports start_time as a JSON string, hence the conversion with stod.
            return std::stod(st.value("start_time", std::string("0"))) - first.start;
        }
    }
    return 0.0;
}

// A substring match, since the ASS form carries styling around the cue text; the result points
// into kCues, so callers compare cues by address.
const TCue* CueNamed(const std::string& ass) {
    for (const TCue& c : kCues) {
        if (ass.find(c.text) != std::string::npos) {
            return &c;
        }
    }
    return nullptr;
}

TEST_F(PlayerSubtitle, TextCuesFireWhileDueAndStopAfterTheirEnd) {
    for (const std::string codec : {"srt", "ass"}) {
        SCOPED_TRACE(codec);
        const std::string clip = TextSubClip("text_" + codec, kCues, codec);
        ASSERT_FALSE(clip.empty());
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        TSubtitleLog log;
        log.Attach(player);
        // t0 is subtracted from every time stamp below, so the checks are in the cues' own time.
        const double t0 = CueShift(clip, kCues[0]);
        player.OpenMovie(clip, false, true);
        EXPECT_EQ(player.SubtitleStreamCount(), 1);
        EXPECT_EQ(player.SubtitleStreamIndex(), 0);
        ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
        const auto events = log.Snapshot();
        int alpha = 0;
        int beta = 0;
        for (const auto& e : events) {
            // Depending on the codec the cue text arrives in either field, so both are searched
            // together.
            const TCue* cue = CueNamed(e.ass + e.text);
            ASSERT_NE(cue, nullptr) << "unexpected text " << e.text << " / " << e.ass;
            (cue == &kCues[0] ? alpha : beta)++;
            EXPECT_FALSE(e.mainThread) << "OnSubtitle runs on the refresh thread";
            // A 1 ms tolerance allows for rounding of the time stamps.
            EXPECT_GE(e.pts - t0, cue->start - 0.001) << cue->text << " shown before it was due";
            EXPECT_LE(e.pts - t0, cue->end + 0.001) << cue->text << " shown after its end";
        }
        // Alpha lasts 0.6 s and Beta 0.8 s, about 15 and 20 pictures at 25 fps, so more than 3
        // events each shows a cue firing at every due picture.
        EXPECT_GT(alpha, 3) << "a due cue fires at every presented picture";
        EXPECT_GT(beta, 3);
        // Two subtitles in all, one per cue, although OnSubtitle fired many times for each.
        EXPECT_EQ(player.SubtitlesShown(), 2);
        player.CloseMovie();
    }
}

TEST_F(PlayerSubtitle, SeekDropsSubtitlesOfTheOldPosition) {
    const std::string clip = TextSubClip("seek", kCues, "srt");
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    TSubtitleLog log;
    log.Attach(player);
    const double t0 = CueShift(clip, kCues[0]);
    player.OpenMovie(clip, false, true);
    // Play into the second cue, then go back before the first one.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto ev = log.Snapshot();
            return !ev.empty() && ev.back().ass.find("Beta") != std::string::npos;
        },
        10));
    // Pictures presented after the seek carry another serial, which separates them from pictures
    // already queued before it.
    const int oldSerial = player.Sync().vidclk.Serial();
    // Events from this index on are checked once the seek has been carried out.
    const std::size_t before = log.Count();
    player.SetPosition(0.0);
    ASSERT_TRUE(PumpUntil([&] { return probe.seeks > 0; }, 5));
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto ev = log.Snapshot();
            // Waits for an event of the new serial that shows Alpha again.
            return ev.size() > before && ev.back().serial != oldSerial &&
                   ev.back().ass.find("Alpha") != std::string::npos;
        },
        10))
        << "the first cue shows again after the seek";
    const auto events = log.Snapshot();
    // Every post-seek event must lie inside its own cue's time, so a Beta event of the old
    // position would fail here.
    for (std::size_t i = before; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.serial == oldSerial) {
            continue; // pictures presented before the seek was carried out
        }
        const TCue* cue = CueNamed(e.ass);
        ASSERT_NE(cue, nullptr);
        EXPECT_GE(e.pts - t0, cue->start - 0.001) << cue->text << " of the old position shown after the seek";
        EXPECT_LE(e.pts - t0, cue->end + 0.001);
    }
    player.CloseMovie();
}

TEST_F(PlayerSubtitle, SwitchingSubtitlesOffAndOnAgain) {
    std::vector<TCue> cues;
    // 14 cues of 0.19 s, one every 0.2 s, cover 0 to 2.79 s, so a cue is almost always due while
    // the clip plays.
    for (int i = 0; i < 14; ++i) {
        cues.push_back({i * 0.2, i * 0.2 + 0.19, "Cue"});
    }
    const std::string clip = TextSubClip("toggle", cues, "srt");
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    TSubtitleLog log;
    log.Attach(player);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return log.Count() > 2; }, 10));
    player.SetSubtitleStreamIndex(-1);
    EXPECT_EQ(player.SubtitleStreamIndex(), -1);
    PumpFor(0.2); // the read thread carries the switch out
    const std::size_t off = log.Count();
    const int pictures = probe.pictures;
    // Ten more pictures, about 0.4 s at 25 fps, during which some cue would otherwise have been
    // due.
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > pictures + 10; }, 5));
    EXPECT_EQ(log.Count(), off) << "no subtitle after switching them off";
    // Switched on again, subtitles come with the packets read from then on: go back to the start.
    player.SetSubtitleStreamIndex(0);
    PumpFor(0.2);
    // Packets read before switching back on carried no subtitles, so the seek to the start makes
    // cues come again.
    player.SetPosition(0);
    ASSERT_TRUE(PumpUntil([&] { return log.Count() > off; }, 5)) << "subtitles come back";
    EXPECT_EQ(player.SubtitleStreamIndex(), 0);
    player.CloseMovie();
}

// --- Bitmap subtitles --------------------------------------------------------------------------------

constexpr int kRectX = 16, kRectY = 32, kRectW = 48, kRectH = 16;

// One DVD subtitle picture shown from 0.2 s to 1.6 s: red, with a fully transparent band in columns 16-31.
struct TDvdSub {
    // name builds the fixture's file names; x, y, w, h place the rectangle in the subtitle frame;
    // videoW and videoH size the video it is muxed with.
    const char* name;
    int x, y, w, h;
    int videoW, videoH;
    bool broken; // a packet of garbage at 0.1 s comes first
};

// The default fixture: a 48x16 rectangle at (16, 32) on a 160x120 video.
const TDvdSub kDvdSub = {"dvdsub", kRectX, kRectY, kRectW, kRectH, 160, 120, false};

// The subtitle stream alone, encoded with FFmpeg's DVD subtitle encoder into a Matroska file.
std::string MakeDvdSubtitleStream(const TDvdSub& d) {
    // An existing file from an earlier call is reused as it is.
    const std::string path = (playertest::TempDir() / (std::string(d.name) + "_only.mkv")).string();
    if (std::filesystem::exists(path)) {
        return path;
    }
    // The FFmpeg libraries are loaded before any of their functions is called.
    LoadLibs();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) {
        return {};
    }
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    // The subtitle's own frame may be larger than the video's.
    enc->width = std::max(d.videoW, d.x + d.w);
    enc->height = std::max(d.videoH, d.y + d.h);
    // Times in the encoder are in milliseconds.
    enc->time_base = AVRational{1, 1000};
    AVDictionary* opts = nullptr;
    // The palette goes to the encoder as an option; av_dict_free releases the dictionary whatever
    // entries avcodec_open2 took from it.
    av_dict_set(&opts, "palette",
                "000000,ff0000,00ff00,0000ff,ffffff,808080,ffff00,00ffff,ff00ff,400000,004000,000040,c0c0c0,"
                "404040,800000,008000",
                0);
    const int opened = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    if (opened < 0) {
        avcodec_free_context(&enc);
        return {};
    }
    std::vector<std::uint8_t> indices(kRectW * kRectH);
    for (int y = 0; y < kRectH; ++y) {
        for (int x = 0; x < kRectW; ++x) {
            // Columns 16-31 of each row get palette index 0, the transparent band; every other
            // column gets index 1.
            indices[static_cast<std::size_t>(y * kRectW + x)] = (x >= 16 && x < 32) ? 0 : 1;
        }
    }
    std::uint32_t palette[4] = {0x00000000u, 0xffff0000u, 0, 0};
    AVSubtitleRect rect{};
    rect.x = d.x;
    rect.y = d.y;
    rect.w = d.w;
    rect.h = d.h;
    // With two colours, only the first two entries of palette are used through rect.data[1].
    rect.nb_colors = 2;
    rect.type = SUBTITLE_BITMAP;
    rect.data[0] = indices.data();
    rect.linesize[0] = d.w;
    rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
    AVSubtitleRect* rects[1] = {&rect};
    // pts is in AV_TIME_BASE units, so 200000 is 0.2 s; the display times are milliseconds after
    // pts, so the subtitle is shown from 0.2 s to 1.6 s.
    AVSubtitle sub{};
    sub.format = 0;
    sub.start_display_time = 0;
    sub.end_display_time = 1400;
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = 200000;
    std::vector<std::uint8_t> buf(65536);
    // The result is the number of encoded bytes; zero or a negative value means failure.
    const int size = avcodec_encode_subtitle(enc, buf.data(), static_cast<int>(buf.size()), &sub);

    bool ok = size > 0;
    AVFormatContext* oc = nullptr;
    // The Matroska file is written only when encoding produced bytes.
    if (ok && avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) >= 0) {
        AVStream* st = avformat_new_stream(oc, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st->codecpar->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
        st->codecpar->width = enc->width;
        st->codecpar->height = enc->height;
        // The encoder's extradata is copied into zeroed memory with 64 spare bytes after it.
        if (enc->extradata_size > 0) {
            st->codecpar->extradata =
                static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(enc->extradata_size) + 64));
            std::memcpy(st->codecpar->extradata, enc->extradata,
                        static_cast<std::size_t>(enc->extradata_size));
            st->codecpar->extradata_size = enc->extradata_size;
        }
        // The muxer may pick another time base in avformat_write_header, so packet times below are
        // rescaled from milliseconds.
        st->time_base = AVRational{1, 1000};
        ok =
            avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
        // For the broken fixture, a junk packet at 100 ms lasting 50 ms comes before the real
        // subtitle.
        if (ok && d.broken) {
            AVPacket* junk = av_packet_alloc();
            av_new_packet(junk, 24);
            // A packet length that matches and a control block offset beyond it: rejected at once.
            std::memset(junk->data, 0xff, 24);
            junk->data[0] = 0;
            junk->data[1] = 24;
            junk->stream_index = 0;
            junk->pts = junk->dts = 100;
            junk->duration = 50;
            ok = av_interleaved_write_frame(oc, junk) >= 0;
            av_packet_free(&junk);
        }
        if (ok) {
            AVPacket* pkt = av_packet_alloc();
            av_new_packet(pkt, size);
            std::memcpy(pkt->data, buf.data(), static_cast<std::size_t>(size));
            pkt->stream_index = 0;
            // 200 ms and 1400 ms are converted into whatever time base the stream ended up with.
            pkt->pts = pkt->dts = av_rescale_q(200, AVRational{1, 1000}, st->time_base);
            pkt->duration = av_rescale_q(1400, AVRational{1, 1000}, st->time_base);
            ok = av_interleaved_write_frame(oc, pkt) >= 0 && av_write_trailer(oc) >= 0;
            av_packet_free(&pkt);
        }
        // Cleanup runs after every attempt once the output context exists, whether writing
        // succeeded or not.
        avio_closep(&oc->pb);
        avformat_free_context(oc);
    } else {
        ok = false;
    }
    avcodec_free_context(&enc);
    return ok ? path : std::string();
}

// A blue video of 2 s with the DVD subtitle stream muxed in.
std::string DvdSubClip(const TDvdSub& d = kDvdSub) {
    const std::string subs = MakeDvdSubtitleStream(d);
    if (subs.empty()) {
        return {};
    }
    // A blue video of the fixture's size; -c:s copy keeps the DVD subtitle packets as encoded.
    return playertest::MakeClip(
        std::string(d.name) + ".mkv",
        "-f lavfi -i color=c=blue:size=" + std::to_string(d.videoW) + "x" + std::to_string(d.videoH) +
            ":rate=25:duration=2 -i '" + subs +
            "' -map 0:v -map 1:s -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:s copy");
}

// Channels in the byte order of a BGRA pixel.
struct TPixel {
    int b, g, r;
};

TEST_F(PlayerSubtitle, DvdSubtitleIsBlendedIntoBgraPicturesOnly) {
    const std::string clip = DvdSubClip();
    ASSERT_FALSE(clip.empty()) << "could not make the DVD subtitle fixture";
    // The same clip is played once with RGBMode on and once with it off.
    for (const bool rgb : {true, false}) {
        SCOPED_TRACE(rgb ? "RGBMode on" : "RGBMode off");
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        player.SetRGBMode(rgb);
        player.SetFrameDrop(false); // every picture is checked, however loaded the machine
        // Per presented picture: BGRA samples when the frame is BGRA, otherwise luma samples from
        // plane 0.
        struct TShot {
            double pts;
            TPixel inRed, inBand, outside;
            int lumaRed, lumaOutside;
        };
        std::vector<TShot> shots;
        TRecordingView view;
        player.RegisterView(&view);
        player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
            ++probe.pictures;
            TShot s{player.Sync().vidclk.Pts(), {}, {}, {}, 0, 0};
            // BGRA has 4 bytes per pixel, stored blue, green, red.
            auto px = [f](int x, int y) {
                const std::uint8_t* p = f->data[0] + y * f->linesize[0] + x * 4;
                return TPixel{p[0], p[1], p[2]};
            };
            if (f->format == AV_PIX_FMT_BGRA) {
                // inRed lies at column 4 of the rectangle (index 1), inBand at column 24 (the band
                // 16-31), outside 8 rows below the rectangle.
                s.inRed = px(kRectX + 4, kRectY + 8);
                s.inBand = px(kRectX + 24, kRectY + 8);
                s.outside = px(kRectX + 4, kRectY + kRectH + 8);
            } else {
                // Without blending, the luma inside the rectangle equals the luma below it.
                s.lumaRed = f->data[0][(kRectY + 8) * f->linesize[0] + kRectX + 4];
                s.lumaOutside = f->data[0][(kRectY + kRectH + 8) * f->linesize[0] + kRectX + 4];
            }
            shots.push_back(s);
        };
        player.OpenMovie(clip, false, true);
        ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
        player.CloseMovie();
        int blended = 0;
        for (const TShot& s : shots) {
            // The due window is 0.2 s to 1.6 s with 1 ms tolerance.
            const bool due = s.pts >= 0.2 - 0.001 && s.pts <= 1.6 + 0.001;
            if (!rgb) {
                EXPECT_NEAR(s.lumaRed, s.lumaOutside, 3) << "pictures unchanged in YUV mode at " << s.pts;
                continue;
            }
            EXPECT_LT(s.outside.r, 30) << "outside the rectangle stays blue at " << s.pts;
            EXPECT_GT(s.outside.b, 200);
            EXPECT_LT(s.inBand.r, 30) << "transparent palette entry left the picture untouched at " << s.pts;
            EXPECT_GT(s.inBand.b, 200);
            // A due picture that is not red fails nothing; only the count checked below must
            // exceed 20.
            if (due && s.inRed.r > 240 && s.inRed.g < 20 && s.inRed.b < 20) {
                ++blended;
            } else if (!due) {
                EXPECT_LT(s.inRed.r, 30) << "subtitle drawn outside its time at " << s.pts;
            }
        }
        if (rgb) {
            EXPECT_GT(blended, 20) << "the subtitle's colour in the rectangle while due";
            // The registered view must have received as many pictures as OnVideoDisplay.
            EXPECT_EQ(view.pictures, probe.pictures);
        }
    }
}

// With RGBMode off the views still get the bitmap subtitle drawn (in the rectangle, the transparent band
// left alone, only while due), and the pictures OnVideoDisplay sees stay as they were.
TEST_F(PlayerSubtitle, DvdSubtitleIsDrawnOnYuvPicturesForTheViews) {
    const std::string clip = DvdSubClip();
    ASSERT_FALSE(clip.empty()) << "could not make the DVD subtitle fixture";
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.SetRGBMode(false);
    player.SetFrameDrop(false);
    struct TLuma {
        double pts;
        int inRed, inBand, outside, crInRed;
    };
    // Samples luma at the three points and Cr at the chroma sample covering inRed; the coordinates
    // are halved for 4:2:0, e.g. (20, 40) becomes (10, 20).
    auto sample = [&player](const AVFrame* f) {
        auto y = [f](int x, int row) { return static_cast<int>(f->data[0][row * f->linesize[0] + x]); };
        const int cr = f->data[2][(kRectY + 8) / 2 * f->linesize[2] + (kRectX + 4) / 2];
        return TLuma{player.Sync().vidclk.Pts(), y(kRectX + 4, kRectY + 8), y(kRectX + 24, kRectY + 8),
                     y(kRectX + 4, kRectY + kRectH + 8), cr};
    };
    // A view that only records the frames it is given; SetViewSize is ignored.
    struct TLumaView : IAVView {
        std::function<void(const AVFrame*)> seen;
        void DoVideoDisplay(AVFrame* frame) override { seen(frame); }
        void SetViewSize(int, int) override {}
    } view;
    std::vector<TLuma> viewed, displayed;
    view.seen = [&](const AVFrame* f) { viewed.push_back(sample(f)); };
    player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
        ++probe.pictures;
        displayed.push_back(sample(f));
    };
    player.RegisterView(&view);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
    player.CloseMovie();
    // Both lists come from the same presented pictures, so they are compared pair by pair.
    ASSERT_EQ(viewed.size(), displayed.size());
    int drawn = 0;
    for (std::size_t i = 0; i < viewed.size(); ++i) {
        const TLuma& v = viewed[i];
        const TLuma& d = displayed[i];
        EXPECT_NEAR(d.inRed, d.outside, 3) << "OnVideoDisplay's picture unchanged at " << d.pts;
        EXPECT_NEAR(v.inBand, v.outside, 3)
            << "transparent palette entry left the picture untouched at " << v.pts;
        const bool due = v.pts >= 0.2 - 0.001 && v.pts <= 1.6 + 0.001;
        // Blue is luma 41 and Cr 110 in limited range, red is luma 81 and Cr 240.
        if (due && v.inRed > 70 && v.crInRed > 200) {
            ++drawn;
        } else if (!due) {
            EXPECT_NEAR(v.inRed, v.outside, 3) << "subtitle drawn outside its time at " << v.pts;
        }
    }
    EXPECT_GT(drawn, 20) << "the subtitle's colour in the rectangle while due";
    // The fixture holds one subtitle.
    EXPECT_EQ(player.SubtitlesShown(), 1);
}

TEST_F(PlayerSubtitle, RectangleWiderThanTheVideoIsClippedToThePicture) {
    // 56 wide: the 16-aligned width (64) is wider than the picture, the rectangle (80) wider still.
    const std::string clip = DvdSubClip({"dvdsub_wide", 0, 0, 80, 16, 56, 120, false});
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.SetFrameDrop(false);
    int blended = 0;
    int width = 0;
    player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
        ++probe.pictures;
        width = f->width;
        // Row 3 lies inside the rectangle, which covers rows 0-15.
        const std::uint8_t* row = f->data[0] + 3 * f->linesize[0];
        // Red means the byte at offset 2 above 240 and the one at offset 0 below 20; blue is the
        // reverse.
        auto red = [row](int x) { return row[x * 4 + 2] > 240 && row[x * 4] < 20; };
        auto blue = [row](int x) { return row[x * 4 + 2] < 30 && row[x * 4] > 200; };
        // Anchored at the left edge: the transparent band stays at columns 16-31.
        if (red(0) && red(12) && blue(24) && red(40) && red(55)) {
            ++blended;
        }
    };
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
    player.CloseMovie();
    // The picture keeps the video's 56 width although the subtitle frame is 80 wide.
    EXPECT_EQ(width, 56);
    EXPECT_GT(blended, 10) << "the rectangle starts at the left edge and reaches the right one";
    EXPECT_EQ(player.SubtitlesShown(), 1);
}

TEST_F(PlayerSubtitle, BitmapSubtitlesFromTheCorpus) {
    if (!playertest::HaveCorpus()) {
        GTEST_SKIP() << "corpus absent";
    }
    // One PGS and one VobSub file, each with a single subtitle stream.
    for (const char* name : {"mkv_h264_ac3_pgs_eng.mkv", "mp4_h264_ac3_vobsub.mp4"}) {
        SCOPED_TRACE(name);
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        player.SetFrameDrop(false); // every HD picture is presented, however loaded the machine
        player.OpenMovie(playertest::Corpus(name), false, true);
        ASSERT_EQ(player.SubtitleStreamCount(), 1);
        EXPECT_EQ(player.SubtitleStreamIndex(), 0);
        // The end of play fires once the last packet is decoded, which can come before the last picture on a
        // slow machine: wait for both.
        EXPECT_TRUE(PumpUntil([&] { return probe.finished > 0 && probe.pictures > 10; }, 30))
            << "video keeps playing with the subtitle stream: " << probe.pictures << " pictures";
        EXPECT_GE(player.SubtitlesShown(), 1) << "the bitmap subtitle was blended";
        player.CloseMovie();
    }
}

TEST_F(PlayerSubtitle, BrokenSubtitlePacketDoesNotStopVideo) {
    // Same rectangle as the default fixture, with the junk packet before the real subtitle.
    const std::string clip = DvdSubClip({"dvdsub_broken", kRectX, kRectY, kRectW, kRectH, 160, 120, true});
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.SetFrameDrop(false);
    player.OpenMovie(clip, false, true);
    ASSERT_EQ(player.SubtitleStreamIndex(), 0);
    EXPECT_TRUE(PumpUntil([&] { return probe.finished > 0 && probe.pictures > 30; }, 20))
        << "video goes on past the damaged subtitle packet: " << probe.pictures << " pictures";
    EXPECT_EQ(player.SubtitlesShown(), 1) << "the good subtitle after it is still shown";
    player.CloseMovie();
}

} // namespace
} // namespace quorvex
