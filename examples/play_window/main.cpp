// play_window FILE: plays FILE in a window with a seek bar under the picture.
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "qt/TQtMainThreadBinding.h"

#include <QApplication>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        QMessageBox::information(nullptr, "play_window", "usage: play_window FILE");
        return 2;
    }
    // Component events (OnStart, OnPlaybackFinished, ...) arrive through Qt's event loop from here on.
    quorvex::TQtMainThreadBinding binding;
    try {
        QWidget window;
        window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
        auto* layout = new QVBoxLayout(&window);
        auto* view = new quorvex::TAVSDLView(&window);
        auto* seek = new QSlider(Qt::Horizontal, &window);
        layout->addWidget(view, 1);
        layout->addWidget(seek);
        window.resize(800, 500);

        quorvex::TAVPlayer player(nullptr);
        view->SetPlayer(&player);
        player.OnStart = [&](quorvex::TObject*) {
            seek->setRange(0, static_cast<int>(player.Duration() * 10));
        };
        player.OnConnectionError = [&](quorvex::TObject*, const std::string& error) {
            QMessageBox::warning(&window, "play_window", QString::fromStdString(error));
        };

        // The bar follows the position while nobody drags it; releasing it seeks.
        QTimer follow;
        QObject::connect(&follow, &QTimer::timeout, [&] {
            if (!seek->isSliderDown()) {
                seek->setValue(static_cast<int>(player.Position() * 10));
            }
        });
        QObject::connect(seek, &QSlider::sliderReleased, [&] { player.SetPosition(seek->value() / 10.0); });
        follow.start(200);

        window.show();
        player.OpenMovie(argv[1]); // opens on the player's own thread; OnStart reports success
        const int result = app.exec();
        view->SetPlayer(nullptr);
        player.CloseMovie();
        return result;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "play_window", QString::fromUtf8(e.what()));
        return 1;
    }
}
