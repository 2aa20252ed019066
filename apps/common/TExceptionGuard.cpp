/*
 * Runs body and turns any exception into a message through TMessageSink. If showing that message
 * throws as well, the text goes to stderr, so nothing leaves this noexcept function.
 */
#include "common/TExceptionGuard.h"

#include "common/TMessageSink.h"

#include <cstdio>
#include <exception>

namespace quorvex::app {

bool TExceptionGuard::Run(QWidget* parent, const std::function<void()>& body) noexcept {
    QString text;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    try {
        TMessageSink::Error(parent, text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    return false;
}

} // namespace quorvex::app
