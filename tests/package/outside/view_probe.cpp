// Builds a form class and a Qt layer widget offscreen, so the Qt package target is checked at link time.
#include "forms/TAVPlayer.h"
#include "forms/TAVSDLView.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget form;
    auto* player = new TAVPlayer(&form);
    player->setObjectName("player");
    auto* view = new TAVSDLView(&form);
    view->setPlayer("player");
    std::printf("%s\n", view->ResolvePlayer() == player ? "bound" : "unbound");
    return view->ResolvePlayer() == player ? 0 : 1;
}
