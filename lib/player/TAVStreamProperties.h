// The description of one stream of an open input: its decoder's name and its metadata lines. Built by the
// player when a movie is opened; valid until the movie is closed (the stream is not owned).
#pragma once

#include "platform/TStringList.h"

#include <string>

struct AVStream;

namespace quorvex {

class TAVStreamProperties {
public:
    // stream must outlive this object. When FFmpeg has no decoder for the stream's codec, CodecName and
    // Metas stay empty.
    explicit TAVStreamProperties(AVStream* stream);

    const TStringList& Metas() const { return FMetas; }
    void SetMetas(const TStringList& value);
    const std::string& CodecName() const { return FCodecName; }
    // FFmpeg's media type of the stream (AVMEDIA_TYPE_*).
    int GetStreamType() const;
    AVStream* Stream() const { return FStream; }

private:
    AVStream* FStream;
    TStringList FMetas;
    std::string FCodecName;
};

} // namespace quorvex
