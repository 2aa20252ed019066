// Where the applications' messages to the user go: a modal message box by default; tests install a handler
// that records them instead. GUI thread only.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvex::app {

enum class TMessageKind { mkError, mkInformation };

class TMessageSink {
public:
    using THandler = std::function<void(TMessageKind kind, const QString& caption, const QString& text)>;

    // Shows text and returns when the user has seen it (or at once when a handler is installed).
    static void Error(QWidget* parent, const QString& text);
    static void Information(QWidget* parent, const QString& caption, const QString& text);
    // Replaces the message boxes; an empty handler restores them. Returns the previous handler.
    static THandler SetHandler(THandler handler);
};

} // namespace quorvex::app
