// The body of a small application's main(): the guarded application with its names, the library start-up
// (an error there is shown and ends the program with 1), the main-thread binding, the main window made by
// a factory and shown, and the event loop. The window goes before the libraries are released.
#pragma once

#include "common/TLibraryStartup.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvex::app {

struct TApplicationInfo {
    QString name;        // the application name (settings, messages)
    QString desktopName; // the .desktop file's base name, also the program's name
    TLogRouting logRouting = TLogRouting::lrSilent;
};

class TApplicationMain {
public:
    using TWindowFactory = std::function<std::unique_ptr<QWidget>()>;

    // The program's exit code.
    static int Run(int& argc, char** argv, const TApplicationInfo& info, const TWindowFactory& createWindow);
};

} // namespace quorvex::app
