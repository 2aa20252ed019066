// The applications' QApplication: an exception that escapes an event handler is shown as an error message
// (TExceptionGuard) instead of unwinding through the event loop, and the library's error dialogs
// (ErrorDlg) go through the same message sink.
#pragma once

#include <QApplication>

namespace quorvex::app {

class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv);
    ~TGuardedApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace quorvex::app
