// The buffer: URL protocol: "buffer:" in front of any URL FFmpeg can open makes FFmpeg read that URL
// in completely filled 64 KiB blocks. Every "buffer:" in the text is removed to get the inner URL.
// Read-only; seeks and size queries go to the inner connection unchanged. Registered by the first
// complete LoadLibs.
#pragma once

#include <string>

struct URLContext;
struct URLProtocol;

namespace quorvex {

// Private data of one open buffer: URL.
struct BufferContext {
    int CurDataCount;  // reset at every read; no further meaning
    URLContext* inner; // the inner connection; owned by the open URL
};

extern URLProtocol Buffer_Protocol;

// The URL a buffer: URL reads: Url with every "buffer:" removed.
std::string BufferInnerUrl(std::string Url);

} // namespace quorvex
