#pragma once

#include "platform/Exception.h"

namespace quorvex {

// Errors raised by streams. EFOpenError and EFCreateError come from opening files; EReadError and
// EWriteError from transfers that could not complete.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

} // namespace quorvex
