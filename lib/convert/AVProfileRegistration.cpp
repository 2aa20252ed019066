// Registers the profile classes that a form reader creates by class name when the library starts.
// TAVX264Profile is deliberately not registered.
#include "convert/TAVCustomVideoProfile.h"
#include "convert/TAVDv50Profile.h"
#include "convert/TAVDvProfile.h"
#include "convert/TAVDvdProfile.h"
#include "convert/TAVImageProfile.h"
#include "convert/TAVSVcdProfile.h"
#include "convert/TAVVcdProfile.h"
#include "platform/TClassRegistry.h"

namespace quorvex {

namespace {

template <class T> void Register(const char* name) {
    TClassRegistry::RegisterClass(name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

bool RegisterProfileClasses() {
    Register<TAVVcdProfile>("TAVVcdProfile");
    Register<TAVSVcdProfile>("TAVSVcdProfile");
    Register<TAVDvdProfile>("TAVDvdProfile");
    Register<TAVDvProfile>("TAVDvProfile");
    Register<TAVDv50Profile>("TAVDv50Profile");
    Register<TAVImageProfile>("TAVImageProfile");
    Register<TAVCustomAudioProfile>("TAVCustomAudioProfile");
    Register<TAVCustomVideoProfile>("TAVCustomVideoProfile");
    return true;
}

[[maybe_unused]] const bool ProfileClassesRegistered = RegisterProfileClasses();

} // namespace

} // namespace quorvex
