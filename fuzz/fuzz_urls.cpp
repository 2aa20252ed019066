// The texts of stream:, buffer: and bmpcap URLs, which come from applications and command lines.
#include "FuzzSupport.h"

#include "io/BitmapCap.h"
#include "io/BufferProtocol.h"
#include "io/StreamProtocol.h"
#include "platform/Exception.h"
#include "platform/TMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    static TMemoryStream live; // one stream object that exists, so lookups can succeed
    const std::string url = qvfuzz::text(data, size);

    std::int64_t number = 0;
    if (ParseStreamUrl(url, number)) {
        // A parsed number must come back from the URL this library would build for it.
        std::int64_t again = 0;
        if (!ParseStreamUrl("stream:" + std::to_string(number), again) || again != number) {
            qvfuzz::fail("stream: number does not round-trip");
        }
    }
    try {
        TStream* found = GetStreamFromUrl(url);
        if (found && found != &live) {
            qvfuzz::fail("stream: URL resolved to an object that is not alive");
        }
    } catch (const Exception&) {
    }
    const std::string own = StreamUrl(live, ".mp4");
    if (GetStreamFromUrl(own) != &live) {
        qvfuzz::fail("the URL of a live stream does not resolve to it");
    }

    const std::string inner = BufferInnerUrl(url);
    if (inner.find("buffer:") != std::string::npos) {
        qvfuzz::fail("buffer: prefix left in the inner URL");
    }
    if (BitmapFromCaptureUrl(url.c_str()) != nullptr) {
        qvfuzz::fail("bmpcap URL named a bitmap although none exists");
    }
    return 0;
}
