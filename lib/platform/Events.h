#pragma once

#include <functional>

namespace quorvex {

class TObject;

// Event handlers are plain callables stored in public members; an empty function means
// "no handler". They are invoked on the thread documented by the event's owner.
using TNotifyEvent = std::function<void(TObject* sender)>;

} // namespace quorvex
