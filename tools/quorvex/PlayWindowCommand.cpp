// quorvex play --window: plays a file in a window (the picture fills it with its aspect ratio kept).
// Space pauses and resumes, Left/Right seek 5 s, Down/Up seek 60 s, a double click switches full screen,
// q quits.
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TToolArgs.h"
#include "TJsonWriter.h"

#include "platform/Exception.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "qt/TQtMainThreadBinding.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quorvex::cli {

int RunPlayWindow(const std::vector<std::string>& args) {
    std::string file;
    double seconds = -1;
    bool yuv = false;
    bool stats = false;
    int width = 0;
    int height = 0;
    for (TArgCursor cursor(args); cursor.Next();) {
        const std::string& a = cursor.Current();
        if (a == "--window") {
        } else if (a == "--seconds") {
            seconds = TToolArgs::Seconds(a, cursor.Value());
        } else if (a == "--yuv") {
            yuv = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--size") {
            TToolArgs::Size(a, cursor.Value(), width, height);
        } else if (!a.empty() && a[0] == '-') {
            throw TUsageError("unknown option " + a +
                              " (play --window takes --seconds, --yuv, --size, --stats)");
        } else if (file.empty()) {
            file = a;
        } else {
            throw TUsageError("more than one FILE given");
        }
    }
    if (file.empty()) {
        throw TUsageError("FILE is missing");
    }
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "quorvex: play --window needs a display (DISPLAY is not set)\n");
        return 1;
    }

    int argc = 1;
    char name[] = "quorvex";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TQtMainThreadBinding binding;

    QWidget window;
    window.setWindowTitle(QString::fromStdString(file));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TAVSDLView(&window);
    layout->addWidget(view);

    TAVPlayer player(nullptr);
    player.SetRGBMode(!yuv);
    view->SetPlayer(&player);

    // The window reaches the screen before the movie opens: making the renderer and the first
    // presentations then does not compete with the decoder's start, when pictures are due at once.
    window.resize(width > 0 ? width : 640, height > 0 ? height : 360);
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && shown.elapsed() < 2000) {
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    app.processEvents();

    bool finished = false;
    std::string renderer;
    // The distance between the picture and sound clocks, sampled every 10 ms while both run (as a status
    // line of ffplay samples its A-V value), for --stats. Only samples up to the last picture drawn
    // count: after it the picture clock just runs on from the last picture and means nothing.
    std::vector<double> offsetsMs;
    std::size_t samplesToLastPicture = 0;
    int drawnAtLastSample = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double v = player.Sync().vidclk.get_clock();
        const double a = player.Sync().audclk.get_clock();
        if (!std::isnan(v) && !std::isnan(a) && !player.Paused()) {
            offsetsMs.push_back(std::fabs(v - a) * 1000.0);
        }
        if (view->PicturesDrawn() != drawnAtLastSample) {
            drawnAtLastSample = view->PicturesDrawn();
            samplesToLastPicture = offsetsMs.size();
        }
    });
    if (stats) {
        sampler.start(10);
    }
    // Closing the window releases the view's renderer: note its name first.
    const auto quit = [&] {
        renderer = view->RendererName();
        app.quit();
    };
    // The player reports the end when its decoder meets the end of the file, while the last pictures
    // are still waiting for their turn: quit once the view has had no new picture for four picture
    // intervals (150-500 ms). Not longer: at the end of the file the player keeps feeding its
    // decoders, which costs CPU until the movie is closed.
    QTimer drain;
    QElapsedTimer quiet;
    int drawnBefore = -1;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        const int drawn = view->PicturesDrawn();
        if (drawn != drawnBefore || !quiet.isValid()) {
            drawnBefore = drawn;
            quiet.start();
            return;
        }
        const double fps = player.FPS();
        const qint64 limit = std::clamp<qint64>(fps > 0 ? static_cast<qint64>(4000.0 / fps) : 500, 150, 500);
        if (quiet.elapsed() >= limit) {
            drain.stop();
            quit();
        }
    });
    player.OnPlaybackFinished = [&](TObject*) {
        finished = true;
        if (!drain.isActive()) {
            drain.start(10);
        }
    };
    player.OpenMovie(file, false, true);

    if ((width <= 0 || height <= 0) && player.VideoWidth() > 0 && player.VideoHeight() > 0) {
        window.resize(player.VideoWidth(), player.VideoHeight());
    }

    new QShortcut(QKeySequence(Qt::Key_Space), &window, [&] {
        if (player.Paused()) {
            player.Play();
        } else {
            player.Pause();
        }
    });
    const auto seekBy = [&](double delta) {
        player.SetPosition(std::clamp(player.Position() + delta, 0.0, std::max(0.0, player.Duration())));
    };
    new QShortcut(QKeySequence(Qt::Key_Left), &window, [&] { seekBy(-5); });
    new QShortcut(QKeySequence(Qt::Key_Right), &window, [&] { seekBy(5); });
    new QShortcut(QKeySequence(Qt::Key_Down), &window, [&] { seekBy(-60); });
    new QShortcut(QKeySequence(Qt::Key_Up), &window, [&] { seekBy(60); });
    new QShortcut(QKeySequence(Qt::Key_Q), &window, quit);
    view->OnDblClick = [&](TObject*) {
        if (window.isFullScreen()) {
            window.showNormal();
        } else {
            window.showFullScreen();
        }
    };
    // A limit beyond a Qt timer's range (about 24 days) is no limit for a play in a window.
    if (seconds >= 0 && seconds * 1000.0 < static_cast<double>(std::numeric_limits<int>::max())) {
        QTimer::singleShot(static_cast<int>(seconds * 1000.0), &app, quit);
    }
    app.exec();

    const int dropped = player.PicturesDropped();
    const int audioStream = player.AudioStreamIndex();
    sampler.stop();
    player.CloseMovie();
    view->SetPlayer(nullptr);
    if (stats) {
        TJsonWriter json;
        json.BeginObject();
        json.Key("PicturesDrawn");
        json.Number(static_cast<std::int64_t>(view->PicturesDrawn()));
        json.Key("PicturesSkipped");
        json.Number(static_cast<std::int64_t>(view->PicturesSkipped()));
        json.Key("PicturesDropped");
        json.Number(static_cast<std::int64_t>(dropped));
        json.Key("AudioStreamIndex");
        json.Number(static_cast<std::int64_t>(audioStream));
        offsetsMs.resize(std::min(offsetsMs.size(), samplesToLastPicture));
        std::sort(offsetsMs.begin(), offsetsMs.end());
        const auto at = [&](double share) {
            return offsetsMs.empty()
                       ? NAN
                       : offsetsMs[std::min(offsetsMs.size() - 1,
                                            static_cast<std::size_t>(share * offsetsMs.size()))];
        };
        json.Key("AVOffsetP50Ms");
        json.Number(at(0.5));
        json.Key("AVOffsetP95Ms");
        json.Number(at(0.95));
        json.Key("AVOffsetMaxMs");
        json.Number(offsetsMs.empty() ? NAN : offsetsMs.back());
        json.Key("Renderer");
        json.String(renderer);
        json.Key("PlaybackFinished");
        json.Bool(finished);
        json.EndObject();
        std::printf("%s\n", json.Text().c_str());
    }
    return 0;
}

} // namespace quorvex::cli
