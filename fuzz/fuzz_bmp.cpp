// BMP files loaded into bitmaps: headers, palettes, masks and pixel data from outside.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "platform/TMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    TMemoryStream in;
    in.Write(data, static_cast<std::int32_t>(size));
    in.SetPosition(0);
    TBitmap bmp;
    try {
        bmp.LoadFromStream(in);
    } catch (const Exception&) {
        if (!bmp.Empty()) {
            qvfuzz::fail("a failed load changed the bitmap");
        }
        return 0;
    }
    // What loads must save and load again to the same picture.
    TMemoryStream out;
    bmp.SaveToStream(out);
    out.SetPosition(0);
    TBitmap again;
    again.LoadFromStream(out);
    if (!again.Equals(bmp)) {
        qvfuzz::fail("a loaded bitmap does not survive saving and loading");
    }
    return 0;
}
