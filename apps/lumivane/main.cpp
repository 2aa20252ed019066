// Lumivane, the media player: `lumivane [FILE]` opens FILE (when it is the only argument and an existing
// file) as soon as the window shows.
#include "TFormPlayer.h"

#include "common/TApplicationMain.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
    return quorvex::app::TApplicationMain::Run(
        argc, argv,
        {QStringLiteral("Lumivane"), QStringLiteral("lumivane"), quorvex::app::TLogRouting::lrSilent}, [] {
            const QString startup = quorvex::lumivane::TFormPlayer::StartupFileFromArguments(
                QCoreApplication::arguments().mid(1));
            return std::make_unique<quorvex::lumivane::TFormPlayer>(startup);
        });
}
