// The stream: URL protocol: FFmpeg reads and writes the application's stream objects.
//
// URL form: "stream:" + the decimal address of a live TStream object (as StreamUrl builds it) + an
// optional extension such as ".mp4" that only guides FFmpeg's format guessing. The application owns the
// object and keeps it alive, unused elsewhere, until the component that opened the URL has closed it.
// Opening rewinds the object to 0 (a TAVAESNetStream instead gets a nested connection to its URL).
// The record is registered by the first complete LoadLibs; every open helper of the shim then serves it.
#pragma once

#include <cstdint>
#include <string>

struct URLContext;
struct URLProtocol;

namespace quorvex {

class TStream;

// Private data of one open stream: URL.
struct StreamContext {
    URLContext* hd;  // nested connection of a TAVAESNetStream, else null; owned by the open URL
    TStream* stream; // the named object; never owned
};

extern URLProtocol Stream_Protocol;

// "stream:<address><Extension>" for Stream.
std::string StreamUrl(const TStream& Stream, const std::string& Extension = "");

// The number a stream: URL carries: the first "stream:" removed, then an extension (the last dot when it
// follows every '/', '\\' and ':'), then the rest read as a signed decimal 64-bit integer. False when
// the rest is not exactly such a number.
bool ParseStreamUrl(const std::string& Url, std::int64_t& Number);

// The live stream object a stream: URL names. Throws Exception "Invalid stream URL" when the number
// part is not a number and "No stream object for URL" when no live stream object has that address.
TStream* GetStreamFromUrl(const std::string& Url);

} // namespace quorvex
