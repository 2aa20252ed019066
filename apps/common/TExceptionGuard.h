// Runs a piece of GUI code so that no exception leaves it: an exception becomes an error message through
// TMessageSink (the window stays usable), as the class library's default handler does. Every slot of the
// applications runs its body through Run, so nothing unwinds through Qt's signal and event machinery.
#pragma once

#include <functional>

class QWidget;

namespace quorvex::app {

class TExceptionGuard {
public:
    // True when body returned normally; false when it threw (the message has then been shown).
    static bool Run(QWidget* parent, const std::function<void()>& body) noexcept;
};

} // namespace quorvex::app
