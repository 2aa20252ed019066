// Profiles read from INI files (a stored profile list) and applied to a converter's option model.
#include "FuzzSupport.h"

#include "convert/TAVConverter.h"
#include "convert/TAVProfile.h"
#include "platform/Exception.h"
#include "platform/TClassRegistry.h"
#include "platform/TIniFile.h"

#include <fstream>
#include <memory>
#include <unistd.h>

// Loads a profile from fuzzer input and applies it to a converter. The first byte picks one of
// eight registered profile classes (its value modulo 8) and a number from 0 to 3 passed to
// LoadFromFile (its value divided by 8, modulo 4). The rest of the input becomes an INI file at a
// per-process path that is rewritten on each run. Exceptions from loading or applying are
// tolerated. Only a registered class that fails to create a profile counts as a broken property.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    static const char* const kClasses[] = {"TAVVcdProfile",         "TAVSVcdProfile",       "TAVDvdProfile",
                                           "TAVDvProfile",          "TAVDv50Profile",       "TAVImageProfile",
                                           "TAVCustomAudioProfile", "TAVCustomVideoProfile"};
    if (size < 1) {
        return 0;
    }
    static const std::string path = "/tmp/qvfuzz-profile-" + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << qvfuzz::text(data + 1, size - 1);
    TIniFile ini(path);
    std::unique_ptr<TComponent> made(
        TClassRegistry::CreateComponent(kClasses[data[0] % std::size(kClasses)], nullptr));
    auto* profile = dynamic_cast<TAVProfile*>(made.get());
    if (!profile) {
        qvfuzz::fail("a registered profile class did not create a profile");
    }
    try {
        profile->LoadFromFile(ini, data[0] / std::size(kClasses) % 4);
        TAVConverter converter(nullptr);
        profile->ApplyProfile(converter);
    } catch (const Exception&) {
    }
    return 0;
}
