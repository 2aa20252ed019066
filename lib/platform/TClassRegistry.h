#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvex {

class TComponent;

// Creates a component of one class with the given owner (which may be null).
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// The process-wide registry of component classes that a form reader can create by class name. Units
// register their classes when they start. All functions are thread-safe.
class TClassRegistry {
public:
    // Registering a name again replaces its factory. Names compare ASCII case-insensitively.
    static void RegisterClass(const std::string& className, TComponentFactory factory);
    static void UnRegisterClass(const std::string& className);
    static bool IsRegistered(const std::string& className);
    // A new component of the named class; throws Exception "Class <name> not found".
    static TComponent* CreateComponent(const std::string& className, TComponent* owner);
    // The registered names, in registration order.
    static std::vector<std::string> ClassNames();
};

} // namespace quorvex
