/*
 * For the lifetime of the application object, routes the library's error dialogs to the message
 * sink over the active window. It also runs every event delivery through TExceptionGuard.
 */
#include "common/TGuardedApplication.h"

#include "common/TExceptionGuard.h"
#include "common/TMessageSink.h"

#include "binding/AVHelpers.h"

namespace quorvex::app {

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The handler's first argument is ignored; only the text is shown.
    SetErrorDlgHandler([](const std::string&, const std::string& text) {
        TMessageSink::Error(QApplication::activeWindow(), QString::fromStdString(text));
    });
}

TGuardedApplication::~TGuardedApplication() {
    SetErrorDlgHandler(nullptr);
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    TExceptionGuard::Run(QApplication::activeWindow(),
                         [&] { result = QApplication::notify(receiver, event); });
    return result;
}

} // namespace quorvex::app
