/*
 * Gives each object a readable class name: the typeid name of the most-derived type is demangled,
 * the raw name is kept when demangling fails, and Unqualified then drops leading qualifiers.
 */
#include "platform/TObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorvex {

namespace {

// Drops namespace and enclosing-class qualifiers outside template argument lists.
std::string Unqualified(const std::string& name) {
    // Tracking angle-bracket depth keeps any "::" inside template arguments, so
    // "quorvex::Box<quorvex::Item>" yields "Box<quorvex::Item>".
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

} // namespace

std::string TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return Unqualified(status == 0 && demangled ? demangled.get() : mangled);
}

} // namespace quorvex
