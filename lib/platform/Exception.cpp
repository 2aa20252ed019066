/*
 * Defines the Exception constructor, keeping its own copy of the message for Message().
 */
#include "platform/Exception.h"

namespace quorvex {

Exception::Exception(const std::string& message) : std::runtime_error(message), message_(message) {}

} // namespace quorvex
