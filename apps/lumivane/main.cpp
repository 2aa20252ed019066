// Lumivane, the media player: `lumivane [FILE]` opens FILE (when it is the only argument and an existing
// file) as soon as the window shows.
#include "TFormPlayer.h"

#include "common/TExceptionGuard.h"
#include "common/TGuardedApplication.h"
#include "common/TLibraryStartup.h"
#include "common/TMessageSink.h"

#include "qt/TQtMainThreadBinding.h"

#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    quorvex::app::TGuardedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumivane"));
    std::unique_ptr<quorvex::app::TLibraryStartup> libraries;
    try {
        libraries = std::make_unique<quorvex::app::TLibraryStartup>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumivane: %s\n", e.what());
        quorvex::app::TMessageSink::Error(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    int result = 1;
    {
        quorvex::TQtMainThreadBinding binding;
        const QString startup =
            quorvex::lumivane::TFormPlayer::StartupFileFromArguments(QCoreApplication::arguments().mid(1));
        std::unique_ptr<quorvex::lumivane::TFormPlayer> window;
        if (!quorvex::app::TExceptionGuard::Run(nullptr, [&] {
                window = std::make_unique<quorvex::lumivane::TFormPlayer>(startup);
                window->show();
            })) {
            return 1;
        }
        result = QApplication::exec();
        window.reset();
    }
    libraries.reset();
    return result;
}
