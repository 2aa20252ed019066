// Subpicture colours: the title's palette converted for FFmpeg's DVD subtitle decoder, and the test disc's
// orange subpicture decoded from a chapter range with and without it, the way the player hands options on.
#include "binding/FFPtr.h"
#include "binding/avlib.h"
#include "disc/TDvdInfo.h"
#include "disc/TDvdPalette.h"
#include "disc/TDvdStream.h"
#include "io/StreamProtocol.h"
#include "platform/Exception.h"
#include "platform/MainThread.h"
#include "player/TAVPlayer.h"

#include "DvdTestDisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace quorvex;

constexpr std::uint32_t kOrange = 0xff8000; // the colour make-test-disc.sh gives the subpicture

bool Near(std::uint32_t rgb, std::uint32_t want, int tolerance) {
    for (int shift : {16, 8, 0}) {
        int a = static_cast<int>((rgb >> shift) & 0xff);
        int b = static_cast<int>((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

int Entries(const AVDictionary* d) {
    int n = 0;
    for (const AVDictionaryEntry* e = nullptr; (e = quorvex::av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX));) {
        ++n;
    }
    return n;
}

struct ColourCase {
    std::uint32_t ycrcb;
    std::uint32_t rgb;
};

// Studio-range black and white, the test disc's orange as dvdauthor stores it, and out-of-range entries that
// must clamp rather than wrap.
TEST(DvdPalette, ConvertsDiscEntriesToRgb) {
    for (const ColourCase& c :
         {ColourCase{0x108080, 0x000000}, ColourCase{0xeb8080, 0xffffff}, ColourCase{0x92c135, kOrange},
          ColourCase{0x51f05a, 0xff0000}, ColourCase{0xff00ff, 0x4affff}, ColourCase{0x00ffff, 0xb800ee}}) {
        SCOPED_TRACE(std::to_string(c.ycrcb));
        EXPECT_TRUE(Near(TDvdPalette::ToRgb(c.ycrcb), c.rgb, 3)) << std::hex << TDvdPalette::ToRgb(c.ycrcb);
    }
    const std::uint32_t entries[TDvdPalette::Size] = {
        0x108080, 0xeb8080, 0x108080, 0x108080, 0x108080, 0x108080, 0x108080, 0x108080,
        0x108080, 0x108080, 0x108080, 0x108080, 0x108080, 0x108080, 0x108080, 0xeb8080};
    TDvdPalette palette(entries);
    EXPECT_EQ(palette.Text(), "000000,ffffff,000000,000000,000000,000000,000000,000000,000000,000000,000000,"
                              "000000,000000,000000,000000,ffffff");
    EXPECT_EQ(palette.Colour(15), 0xffffffu);
    EXPECT_THROW(palette.Colour(16), Exception);
    EXPECT_THROW(palette.Colour(-1), Exception);
}

// What the decoder drew: the colours of the visible pixels of every rectangle, and how many there are.
struct Drawn {
    int visible = 0;
    int orange = 0;
};

// Decodes the one subpicture of url. A non-empty palette goes in as a player option (opt_default, then
// filter_codec_opts for the subtitle stream), as TAVPlayer's Options do.
Drawn DecodeSubpicture(const std::string& url, const std::string& palette) {
    const bool APalette = !palette.empty();
    LoadLibs(); // the FFmpeg calls below go through the binding
    Drawn drawn;
    TEngineContextPtr options(quorvex::init_ffmpeg_context());
    EXPECT_TRUE(options);
    if (!options) {
        return drawn;
    }
    if (APalette) {
        EXPECT_EQ(quorvex::opt_default(options.get(), nullptr, TDvdPalette::DecoderOption, palette.c_str()),
                  0);
        // A decoder option only: the player refuses options its input leaves unused.
        EXPECT_EQ(Entries(options->format_opts), 0);
    }
    AVFormatContext* raw = nullptr;
    EXPECT_GE(quorvex::qv_open_input(&raw, url.c_str(), nullptr, nullptr), 0);
    TInputPtr input(raw);
    if (!input || quorvex::avformat_find_stream_info(input.get(), nullptr) < 0) {
        ADD_FAILURE() << "the range cannot be opened";
        return drawn;
    }
    int index = quorvex::av_find_best_stream(input.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    EXPECT_GE(index, 0);
    if (index < 0) {
        return drawn;
    }
    AVStream* st = input->streams[index];
    const AVCodec* codec = quorvex::avcodec_find_decoder(st->codecpar->codec_id);
    TCodecContextPtr decoder(quorvex::avcodec_alloc_context3(codec));
    EXPECT_GE(quorvex::avcodec_parameters_to_context(decoder.get(), st->codecpar), 0);
    decoder->pkt_timebase = st->time_base;
    AVDictionary* opts = nullptr;
    EXPECT_GE(quorvex::filter_codec_opts(options->codec_opts, st->codecpar->codec_id, input.get(), st, codec,
                                         &opts, nullptr),
              0);
    EXPECT_EQ(Entries(opts), APalette ? 1 : 0);
    int opened = quorvex::avcodec_open2(decoder.get(), codec, &opts);
    EXPECT_EQ(Entries(opts), 0) << "an option the decoder did not take";
    quorvex::av_dict_free(&opts);
    if (opened < 0) {
        ADD_FAILURE() << "the subtitle decoder does not open";
        return drawn;
    }
    TPacketPtr pkt(quorvex::av_packet_alloc());
    while (quorvex::av_read_frame(input.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index) {
            AVSubtitle sub{};
            int got = 0;
            EXPECT_GE(quorvex::avcodec_decode_subtitle2(decoder.get(), &sub, &got, pkt.get()), 0);
            for (unsigned r = 0; got && r < sub.num_rects; ++r) {
                const AVSubtitleRect* rect = sub.rects[r];
                const auto* colours = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
                for (int y = 0; y < rect->h; ++y) {
                    for (int x = 0; x < rect->w; ++x) {
                        std::uint32_t argb = colours[rect->data[0][y * rect->linesize[0] + x]];
                        if (argb >> 24 == 0) {
                            continue;
                        }
                        ++drawn.visible;
                        drawn.orange += Near(argb & 0xffffff, kOrange, 6) ? 1 : 0;
                    }
                }
            }
            if (got) {
                quorvex::avsubtitle_free(&sub);
            }
        }
        quorvex::av_packet_unref(pkt.get());
    }
    return drawn;
}

// The bar is 320 x 40 pixels: with the palette every visible pixel is orange; without it the decoder guesses
// grey levels and none is.
TEST(DvdPalette, SubpictureColoursNeedTheTitlePalette) {
    std::string iso = qvtest::TestDisc().iso.string();
    TDvdInfo info(iso);
    for (bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette ? "with the palette" : "without the palette");
        TDvdStream stream(iso, 1, 1, 2, 3);
        EXPECT_EQ(stream.Palette().Text(), info.Title(0)->Palette().Text());
        Drawn drawn = DecodeSubpicture(StreamUrl(stream, ".vob"), withPalette ? stream.Palette().Text() : "");
        EXPECT_EQ(drawn.visible, 320 * 40);
        EXPECT_EQ(drawn.orange, withPalette ? drawn.visible : 0);
    }
}

// A converted range keeps the colours: the copied subtitle stream carries the title's palette in its header,
// so a decoder given no option draws the bar orange.
TEST(DvdPalette, ConvertedFileCarriesThePalette) {
    std::string iso = qvtest::TestDisc().iso.string();
    qvtest::TempDir dir;
    std::string out = dir.File("range.mkv");
    auto r = qvtest::Run({(qvtest::BuildBinDir() / "quorvex").string(), "dvd", iso, "--title", "1",
                          "--chapters", "2-3", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Drawn drawn = DecodeSubpicture(out, "");
    EXPECT_EQ(drawn.visible, 320 * 40);
    EXPECT_EQ(drawn.orange, drawn.visible);
}

// A player opening the range shows the bar in orange when given the palette through its Options, and never
// without it. Chapter 2 of title 1 is green; the bar (x 200-519, y 480-519) is due from 0.5 s to 1.5 s.
TEST(DvdPalette, PlayerShowsTheSubpictureColourWithThePaletteOption) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetMainThread();
    std::string iso = qvtest::TestDisc().iso.string();
    for (bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette ? "with the palette" : "without the palette");
        TDvdStream stream(iso, 1, 1, 2, 2);
        int orange = 0;
        int barShown = 0;
        bool finished = false;
        {
            TAVPlayer player(nullptr);
            player.SetRGBMode(true);
            player.SetFrameDrop(false);
            if (withPalette) {
                player.Options().Add(std::string(TDvdPalette::DecoderOption) + "=" + stream.Palette().Text());
            }
            player.OnPlaybackFinished = [&](TObject*) { finished = true; };
            player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
                if (f->format != AV_PIX_FMT_BGRA || f->width < 520 || f->height < 520) {
                    return;
                }
                const std::uint8_t* p = f->data[0] + 500 * f->linesize[0] + 360 * 4;
                const std::uint32_t rgb = static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
                const bool green = p[1] > 100 && p[2] < 40 && p[0] < 40;
                barShown += green ? 0 : 1;
                orange += Near(rgb, kOrange, 12) ? 1 : 0;
            };
            player.OpenMovie(StreamUrl(stream, ".vob"), false, true);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!finished && std::chrono::steady_clock::now() < end) {
                CheckSynchronize(5);
            }
            player.CloseMovie();
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(barShown, 10) << "the bar is drawn while due";
        EXPECT_EQ(orange, withPalette ? barShown : 0);
    }
}

} // namespace
