/*
 * Drives one application's whole life. The guarded application is built and named first, then the
 * library start-up is tried. After that, the factory's window is shown and the event loop runs
 * inside a main-thread binding scope. Teardown runs in reverse: window, then binding, then
 * libraries, and the application object last.
 */
#include "common/TApplicationMain.h"

#include "common/TExceptionGuard.h"
#include "common/TGuardedApplication.h"
#include "common/TMessageSink.h"

#include "qt/TQtMainThreadBinding.h"

#include <cstdio>
#include <exception>

namespace quorvex::app {

int TApplicationMain::Run(int& argc, char** argv, const TApplicationInfo& info,
                          const TWindowFactory& createWindow) {
    TGuardedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QCoreApplication::setApplicationName(info.name);
    QGuiApplication::setDesktopFileName(info.desktopName);
    std::unique_ptr<TLibraryStartup> libraries;
    try {
        // A start-up failure is reported both on stderr and through the message sink, because no
        // window exists yet to own a dialog.
        libraries = std::make_unique<TLibraryStartup>(info.logRouting);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", info.desktopName.toLocal8Bit().constData(), e.what());
        TMessageSink::Error(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    int result = 1;
    {
        TQtMainThreadBinding binding;
        std::unique_ptr<QWidget> window;
        if (!TExceptionGuard::Run(nullptr, [&] {
                window = createWindow();
                window->show();
            })) {
            // Returning here still destroys window, binding and libraries in reverse order of
            // declaration, and the guard has already shown the error.
            return 1;
        }
        result = QApplication::exec();
        // The window is dropped while the binding and the libraries are still alive.
        window.reset();
    }
    libraries.reset();
    return result;
}

} // namespace quorvex::app
