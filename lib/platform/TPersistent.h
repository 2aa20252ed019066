#pragma once

#include "platform/TObject.h"

namespace quorvex {

// An object whose state can be copied from another object with Assign.
class TPersistent : public TObject {
public:
    // Copies the state of source into this object. Classes that understand a source type
    // override it; the fallback asks source to AssignTo this object and, when neither side knows
    // the other, throws Exception "Cannot assign a <source class> to a <this class>".
    virtual void Assign(const TPersistent& source);

protected:
    // Lets a source class teach an older destination class how to take its state. The default
    // throws the "Cannot assign" Exception.
    virtual void AssignTo(TPersistent& dest) const;
};

} // namespace quorvex
