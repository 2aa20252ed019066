// The bmpcap input format: every packet is a copy of the current pixels of an application's TBitmap.
//
// Open it by name (av_find_input_format("bmpcap")) with the decimal address of a live TBitmap as the
// URL (BitmapCaptureUrl builds it). The application keeps the bitmap alive, its size and pixel format
// unchanged, until the input is closed, and brackets every drawing into it with LockBmpCapture /
// UnlockBmpCapture. Registered by the first complete LoadLibs.
#pragma once

#include <string>

struct AVInputFormat;

namespace quorvex {

class TBitmap;

extern AVInputFormat bmp_demuxer;

// Enter / leave the process-wide capture lock (recursive: the same thread may nest them).
void LockBmpCapture();
void UnlockBmpCapture();

// The URL that names Bitmap for the bmpcap input.
std::string BitmapCaptureUrl(const TBitmap& Bitmap);

// The live bitmap a bmpcap URL names: the whole text must be a decimal address of a TBitmap that exists
// now; null for anything else (never dereferences an address it was not given by a live bitmap).
TBitmap* BitmapFromCaptureUrl(const char* Url);

} // namespace quorvex
