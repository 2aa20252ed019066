// The command-line tool's conversion arguments, applied to a converter's option model.
#include "FuzzSupport.h"

#include "TConvertArgs.h"
#include "convert/TAVConverter.h"
#include "platform/Exception.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const std::vector<std::string> args = qvfuzz::words(data, size);
    TAVConverter converter(nullptr);
    try {
        (void)cli::TConvertArgs::Parse(args, converter);
    } catch (const cli::TUsageError&) {
    } catch (const Exception&) {
    }
    return 0;
}
