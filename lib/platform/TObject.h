#pragma once

#include <string>

namespace quorvex {

// Root of the class hierarchy: polymorphic destruction and a run-time class name.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    // The unqualified name of the most-derived class (for example "TMemoryStream"). Derived classes
    // need not override it; it is taken from the run-time type.
    virtual std::string ClassName() const;
};

} // namespace quorvex
