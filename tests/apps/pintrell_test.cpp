// Pintrell's window in-process: a bitmap converted between two memory streams, shown with Qt's reader;
// repeated and failing conversions; the button while a conversion runs; closing during a conversion.
#include "LumivaneSupport.h"
#include "QtTestSupport.h"

#include "TFormStream.h"

#include "platform/TMemoryStream.h"

#include <QPixmap>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorvex {
namespace {

using quorvex::pintrell::TFormStream;

class PintrellWindow : public lvtest::AppFixture {
protected:
    // A 128x96 bitmap of the four quadrants.
    std::string MakeBitmap() {
        const std::string bmp = FDir.File("quadrants.bmp");
        qvtest::Ffmpeg(
            {"-f", "lavfi", "-i",
             "color=red:s=64x48[a];color=lime:s=64x48[b];color=blue:s=64x48[c];color=white:s=64x48[d];"
             "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
             "-frames:v", "1", "-pix_fmt", "bgr24", bmp});
        return bmp;
    }

    // Clicks Convert with file chosen and waits until the run is over.
    void Convert(TFormStream& window, const std::string& file) {
        Chosen << QString::fromStdString(file);
        window.btnOpen->click();
        EXPECT_FALSE(window.btnOpen->isEnabled()) << "Convert stays available while converting";
        ASSERT_TRUE(lvtest::Pump([&] { return !window.Converting(); }, 20000))
            << "the conversion did not end";
        EXPECT_TRUE(window.btnOpen->isEnabled());
    }

    static QImage Shown(const TFormStream& window) { return window.imgDest->pixmap().toImage(); }
};

TEST_F(PintrellWindow, EveryFormatShowsTheQuadrantsAndRepeatsWithAnEmptyTarget) {
    const std::string bmp = MakeBitmap();
    TFormStream window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pintrell"));
    ASSERT_GE(window.cbbFormat->count(), 2);
    EXPECT_EQ(window.cbbFormat->itemText(0), QStringLiteral("JPEG"));
    for (int f = 0; f < window.cbbFormat->count(); ++f) {
        SCOPED_TRACE(window.cbbFormat->itemText(f).toStdString());
        window.cbbFormat->setCurrentIndex(f);
        QImage first;
        for (int round = 0; round < 2; ++round) {
            Convert(window, bmp);
            ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
            const QImage shown = Shown(window);
            ASSERT_EQ(shown.size(), QSize(128, 96));
            for (int q = 0; q < 4; ++q) {
                const QColor got = shown.pixelColor(q % 2 == 0 ? 32 : 96, q < 2 ? 24 : 72);
                EXPECT_TRUE(qttest::Near(got, qttest::kQuadrants[q], 40))
                    << "quadrant " << q << " is " << qttest::Describe(got);
            }
            EXPECT_EQ(const_cast<TMemoryStream&>(window.TargetStream()).Size(), 0)
                << "the target keeps the bytes";
            if (round == 0) {
                first = shown;
            } else {
                EXPECT_EQ(shown, first) << "the second conversion shows another picture";
            }
        }
    }
}

TEST_F(PintrellWindow, AnInvalidBitmapIsReportedAndTheNextGoodOneIsRight) {
    const std::string bmp = MakeBitmap();
    std::ifstream in(bmp, std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), {}};
    // Not a bitmap behind the signature; a real one cut after its headers; one with its size fields zeroed.
    std::string zeroed = good;
    std::fill(zeroed.begin() + 18, zeroed.begin() + 26, '\0');
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"garbage.bmp", "BM this is not a bitmap at all"},
        {"cut.bmp", good.substr(0, 60)},
        {"zeroed.bmp", zeroed},
    };
    TFormStream window;
    window.show();
    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        const std::string path = FDir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        Messages.clear();
        Convert(window, path);
        // The message names the file and the format chosen, the likely cause and what to do; nothing of
        // the engine's jargon or its stream: addresses.
        EXPECT_EQ(Messages,
                  QStringList{QStringLiteral("Could not convert \"%1\" to JPEG: no picture could be read "
                                             "from it, so the file may be damaged or not a bitmap. "
                                             "Choose another bitmap file.")
                                  .arg(QString::fromStdString(path))});
        EXPECT_TRUE(Shown(window).isNull());
    }
    Messages.clear();
    Convert(window, bmp);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    const QImage shown = Shown(window);
    ASSERT_EQ(shown.size(), QSize(128, 96));
    EXPECT_TRUE(qttest::Near(shown.pixelColor(96, 72), qttest::kQuadrants[3], 40));
    // A cancelled dialog starts nothing.
    window.btnOpen->click();
    EXPECT_FALSE(window.Converting());
}

TEST_F(PintrellWindow, ClosingDuringAConversionStopsAndWaitsForIt) {
    const std::string bmp = MakeBitmap();
    for (int i = 0; i < 3; ++i) {
        auto window = std::make_unique<TFormStream>();
        window->show();
        Chosen << QString::fromStdString(bmp);
        window->btnOpen->click();
        ASSERT_TRUE(window->Converting());
        // Let the worker get into the engine for some of the rounds.
        lvtest::Pump([] { return false; }, 20 * i);
        window.reset();
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
}

} // namespace
} // namespace quorvex
