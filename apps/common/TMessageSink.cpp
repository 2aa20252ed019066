/*
 * Sends error and information messages to a handler held in one function-local static or, when
 * none is set, to a modal QMessageBox. Errors always carry the caption "Error".
 */
#include "common/TMessageSink.h"

#include <QMessageBox>

#include <utility>

namespace quorvex::app {

namespace {
TMessageSink::THandler& CurrentHandler() {
    static TMessageSink::THandler handler;
    return handler;
}
} // namespace

void TMessageSink::Error(QWidget* parent, const QString& text) {
    // The handler is copied before it is called, so it may replace itself while it runs.
    if (const THandler handler = CurrentHandler()) {
        handler(TMessageKind::mkError, QStringLiteral("Error"), text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

void TMessageSink::Information(QWidget* parent, const QString& caption, const QString& text) {
    if (const THandler handler = CurrentHandler()) {
        handler(TMessageKind::mkInformation, caption, text);
        return;
    }
    QMessageBox::information(parent, caption, text);
}

TMessageSink::THandler TMessageSink::SetHandler(THandler handler) {
    // The old handler is returned so the caller can restore it later.
    return std::exchange(CurrentHandler(), std::move(handler));
}

} // namespace quorvex::app
