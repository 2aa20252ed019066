// The effects dialogs: every box alone and together, the order of the items, escaping of texts and file
// names, the watermark composed into one graph, the empty result; every description they produce configures
// a real FFmpeg filter graph between a source and a sink, as the player's does.
#include "LumivaneSupport.h"

#include "TColorBox.h"
#include "TFilterText.h"
#include "TFormAEffects.h"
#include "TFrameAudioFilters.h"
#include "TFrameFile.h"
#include "TFrameFilters.h"

#include "binding/EntryPoints.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <fstream>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

namespace quorvex {
namespace {

using namespace quorvex::lumivane;

// ret holds the return of the last libavfilter step that ran. Every later step is skipped once it
// is negative, so the first failure's code is what the caller sees. drawtext stays empty when
// there is no drawtext filter or its text cannot be read.
struct TGraphResult {
    int ret = -1;
    std::string drawtext; // the text option of a drawtext filter, when the graph has one
};

// Configures description between a 320x240 video (or stereo audio) source and a sink, as the player does.
TGraphResult Configure(const std::string& description, bool audio) {
    TGraphResult result;
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    const char* srcArgs = audio ? "sample_rate=44100:sample_fmt=s16:channel_layout=stereo:time_base=1/44100"
                                : "video_size=320x240:pix_fmt=0:time_base=1/25:pixel_aspect=1/1";
    // buffer and abuffer are the video and audio entry filters, buffersink and abuffersink the
    // matching exits, so the same description text can be tried in either kind of graph.
    result.ret = avfilter_graph_create_filter(&src, avfilter_get_by_name(audio ? "abuffer" : "buffer"), "src",
                                              srcArgs, nullptr, graph);
    if (result.ret >= 0) {
        result.ret =
            avfilter_graph_create_filter(&sink, avfilter_get_by_name(audio ? "abuffersink" : "buffersink"),
                                         "sink", nullptr, nullptr, graph);
    }
    if (result.ret >= 0) {
        // The open ends are labelled the way graph parsing expects: outputs carries the source,
        // named in, which feeds the description's [in]; inputs carries the sink, named out, which
        // takes its [out]. This is what the watermark description's [in] and [out] labels bind to.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        result.ret = avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr);
        // Parsing updates both lists to whatever it left unlinked; freeing them here releases only
        // those entries, not the filters, which the graph owns.
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
    }
    // Parsing only builds and links filters; configuring negotiates formats across every link, so
    // a description is counted as usable only if this also returns zero or more.
    if (result.ret >= 0) {
        result.ret = avfilter_graph_config(graph, nullptr);
    }
    // Runs only after a successful configure. If several drawtext filters exist, the last one's
    // text is kept, since each match overwrites it.
    for (unsigned i = 0; result.ret >= 0 && i < graph->nb_filters; ++i) {
        if (std::string(graph->filters[i]->filter->name) == "drawtext") {
            std::uint8_t* text = nullptr;
            // The search also covers the filter's own private options, where text lives;
            // av_opt_get hands back an allocated copy, which is why it is freed right after being
            // copied.
            if (av_opt_get(graph->filters[i], "text", AV_OPT_SEARCH_CHILDREN, &text) >= 0 && text) {
                result.drawtext = reinterpret_cast<const char*>(text);
                av_free(text);
            }
        }
    }
    // Freeing the graph frees every filter created in it, src and sink included, on success and
    // failure alike.
    avfilter_graph_free(&graph);
    return result;
}

class LumivaneEffects : public lvtest::AppFixture {};

// Two escape levels, traced for "C:\dir\f.png": the colon, special to option values, becomes two
// backslashes and a colon, and each backslash becomes four, giving C\\:\\\\dir\\\\f.png. Comma,
// semicolon and brackets, special only to the graph, take a single backslash; a quote takes three;
// a space at either end takes two.
TEST(LumivaneFilterText, EscapesForBothParserLevels) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"It's 5:00", "It\\\\\\'s 5\\\\:00"},
        {"a,b;[c]", "a\\,b\\;\\[c\\]"},
        {"C:\\dir\\f.png", "C\\\\:\\\\\\\\dir\\\\\\\\f.png"},
        {" edge ", "\\\\ edge\\\\ "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFilterText::Value(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
    }
}

// Without the DejaVu font the drawtext and subtitle cases have no font to name, so the whole test
// is skipped.
TEST_F(LumivaneEffects, VideoDescriptionsAloneTogetherAndAsGraphs) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(QString::fromStdString(font))) {
        GTEST_SKIP() << "no DejaVu font";
    }
    // File names that need escaping: a quote, a colon, a comma and a backslash.
    const std::string logo = FDir.File("it's:a,logo\\.png");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "color=red:s=16x16:d=0.1", "-frames:v", "1", logo});
    const std::string subs = FDir.File("subs:1.srt");
    std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    const QString logoQ = QString::fromStdString(logo);

    // expected is compared only when not empty or for the few cases whose point is an empty
    // result; drawtext, when set, is the text the parsed graph must hold.
    struct Case {
        const char* name;
        std::function<void(TFrameFilters&)> set;
        std::string expected; // exact text, when not empty
        std::string drawtext; // the drawtext filter's text after parsing, when not empty
    };
    // Built with the same escaping the frame uses, so the watermark expectation is the escaped
    // path rather than a hand-written copy.
    const std::string logoEsc = TFilterText::Value(logoQ).toStdString();
    const std::vector<Case> cases = {
        {"nothing", [](TFrameFilters&) {}, "", ""},
        {"vflip", [](TFrameFilters& f) { f.chkVFlip->setChecked(true); }, "vflip", ""},
        {"hflip", [](TFrameFilters& f) { f.chkHFlip->setChecked(true); }, "hflip", ""},
        {"negate", [](TFrameFilters& f) { f.chkNegate->setChecked(true); }, "negate", ""},
        {"rotate", [](TFrameFilters& f) { f.chkRotate->setChecked(true); }, "rotate=PI/6", ""},
        {"drawbox",
         [](TFrameFilters& f) {
             f.chkDrawBox->setChecked(true);
             f.edtX->setValue(10);
             f.edtY->setValue(20);
             f.edtWidth->setValue(30);
             f.edtHeight->setValue(40);
             f.boxColor->Select(QStringLiteral("Maroon"));
         },
         "drawbox=10:20:30:40:Maroon", ""},
        {"standard order",
         [](TFrameFilters& f) {
             // The boxes are checked in the reverse of the expected order, yet the description
             // follows the fixed order vflip, hflip, drawbox, negate, rotate. An untouched drawbox
             // gives 0:0:0:0 and Black.
             for (QCheckBox* b : {f.chkRotate, f.chkNegate, f.chkDrawBox, f.chkHFlip, f.chkVFlip}) {
                 b->setChecked(true);
             }
         },
         "vflip,hflip,drawbox=0:0:0:0:Black,negate,rotate=PI/6", ""},
        {"watermark alone",
         [&](TFrameFilters& f) {
             f.chkWatermark->setChecked(true);
             f.edtWatermark->setText(logoQ);
         },
         "movie=" + logoEsc + "[wm];[in][wm]overlay=100:100[out]", ""},
        {"watermark missing file",
         [&](TFrameFilters& f) {
             // A watermark whose file does not exist is left out rather than breaking the graph;
             // only negate remains.
             f.chkWatermark->setChecked(true);
             f.edtWatermark->setText(logoQ + QStringLiteral(".gone"));
             f.chkNegate->setChecked(true);
         },
         "negate", ""},
        {"watermark between effects",
         [&](TFrameFilters& f) {
             // No exact text is expected here; it passes if the composed graph with flip,
             // watermark at 5,6 and subtitles configures.
             f.chkVFlip->setChecked(true);
             f.chkWatermark->setChecked(true);
             f.edtWatermark->setText(logoQ);
             f.edtX2->setValue(5);
             f.edtY2->setValue(6);
             f.chkSubtitle->setChecked(true);
             f.edtSubtitle->SetFileName(QString::fromStdString(subs));
             f.edtSubFont->SetFileName(QString::fromStdString(font));
         },
         "", ""},
        {"overlay text with quote and colon",
         [&](TFrameFilters& f) {
             f.chkOverlayText->setChecked(true);
             f.mmoText->setPlainText(QStringLiteral("It's 5:00, [ok]; 100%"));
             f.edtFont->SetFileName(QString::fromStdString(font));
         },
         "", "It's 5:00, [ok]; 100%"},
        {"overlay text on two lines",
         [&](TFrameFilters& f) {
             f.chkOverlayText->setChecked(true);
             f.mmoText->setPlainText(QStringLiteral("a\nb"));
             f.edtFont->SetFileName(QString::fromStdString(font));
         },
         "", "a\nb"},
        {"overlay text of blanks",
         [&](TFrameFilters& f) {
             // Text of blanks only yields no overlay item at all, so the description is empty.
             f.chkOverlayText->setChecked(true);
             f.mmoText->setPlainText(QStringLiteral("   "));
             f.edtFont->SetFileName(QString::fromStdString(font));
         },
         "", ""},
        {"overlay text without font",
         [&](TFrameFilters& f) {
             f.chkOverlayText->setChecked(true);
             f.mmoText->setPlainText(QStringLiteral("x"));
         },
         "", ""},
        {"everything",
         [&](TFrameFilters& f) {
             for (QCheckBox* b : {f.chkVFlip, f.chkHFlip, f.chkNegate, f.chkRotate, f.chkDrawBox,
                                  f.chkWatermark, f.chkOverlayText, f.chkSubtitle}) {
                 b->setChecked(true);
             }
             f.edtWatermark->setText(logoQ);
             f.mmoText->setPlainText(QStringLiteral("Title"));
             f.edtFont->SetFileName(QString::fromStdString(font));
             f.edtSubtitle->SetFileName(QString::fromStdString(subs));
             f.edtSubFont->SetFileName(QString::fromStdString(font));
         },
         "", "Title"},
    };
    // Each case builds a fresh frame, so no box or text carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameFilters frame(nullptr);
        c.set(frame);
        const std::string text = frame.GetVideoFilters().toStdString();
        // Empty-expected cases are compared only when emptiness is their result; the others with
        // empty expected are checked only by configuring.
        if (!c.expected.empty() || std::string(c.name) == "nothing" ||
            std::string(c.name).find("blanks") != std::string::npos ||
            std::string(c.name).find("without font") != std::string::npos) {
            EXPECT_EQ(text, c.expected);
        }
        // An empty description means no filter, so there is no graph to build.
        if (text.empty()) {
            continue;
        }
        const TGraphResult graph = Configure(text, false);
        EXPECT_GE(graph.ret, 0) << text;
        // The drawtext text is read after parsing has undone the escaping, so the typed text,
        // quote, colon, brackets and percent sign included, must come back unchanged.
        if (!c.drawtext.empty()) {
            EXPECT_EQ(graph.drawtext, c.drawtext) << text;
        }
    }
}

TEST_F(LumivaneEffects, SubtitleItemCarriesFontFolderAndColour) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(QString::fromStdString(font))) {
        GTEST_SKIP() << "no DejaVu font";
    }
    const std::string subs = FDir.File("a.srt");
    std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    TFrameFilters frame(nullptr);
    frame.chkSubtitle->setChecked(true);
    frame.edtSubtitle->SetFileName(QString::fromStdString(subs));
    frame.edtSubFont->SetFileName(QString::fromStdString(font));
    frame.cbbSubColor->Select(QStringLiteral("Blue"));
    const std::string text = frame.GetVideoFilters().toStdString();
    // fontsdir is the font file's folder and FontName the font's family. Blue is written in the
    // subtitle format's &HAABBGGRR colour order, so FF lands in the blue byte. The comma inside
    // force_style carries one backslash so it stays within that option.
    EXPECT_EQ(text, "subtitles=filename=" + subs + ":fontsdir=/usr/share/fonts/truetype/dejavu:force_style=" +
                        "FontName=DejaVu Sans\\,PrimaryColour=&H00FF0000");
    EXPECT_GE(Configure(text, false).ret, 0);
    // Without the subtitle file the item is dropped.
    frame.edtSubtitle->SetFileName(QString::fromStdString(subs + ".gone"));
    EXPECT_EQ(frame.GetVideoFilters().toStdString(), "");
}

TEST_F(LumivaneEffects, AudioDescriptions) {
    // configures marks which descriptions are also run through a real audio graph; the empty one
    // and the colon case are only compared as text.
    struct Case {
        bool vol, echo;
        const char* volume;
        std::string expected;
        bool configures;
    } cases[] = {
        {false, false, "0.5", "", false},
        {true, false, "0.5", "volume=0.5", true},
        {false, true, "0.5", "aecho=0.8:0.88:60.0:0.4", true},
        {true, true, "0.25", "volume=0.25,aecho=0.8:0.88:60.0:0.4", true},
        // Free text stays one value: the colon cannot start another option.
        {true, false, "1:2", "volume=1\\\\:2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new frame per case, with volume text set every time, so each expected value depends
        // only on its own row.
        TFrameAudioFilters frame(nullptr);
        frame.chkVol->setChecked(c.vol);
        frame.chkEcho->setChecked(c.echo);
        frame.edtVolume->setText(QString::fromLatin1(c.volume));
        const std::string text = frame.GetAudioFilters().toStdString();
        EXPECT_EQ(text, c.expected);
        if (c.configures) {
            EXPECT_GE(Configure(text, true).ret, 0) << text;
        }
    }
    // The dialog presets the volume to 0.1.
    TFormAEffects dialog(nullptr);
    // Only the boxes are checked here; the volume value comes from what the dialog sets up, not
    // from any text typed in this test.
    dialog.FrameFilters->chkVol->setChecked(true);
    dialog.FrameFilters->chkEcho->setChecked(true);
    EXPECT_EQ(dialog.FrameFilters->GetAudioFilters().toStdString(), "volume=0.1,aecho=0.8:0.88:60.0:0.4");
}

} // namespace
} // namespace quorvex
