/*
 * Reads a stream's decoder name and its metadata once, at construction, as key=value lines; the
 * media type is read from the stream on each call.
 */
#include "player/TAVStreamProperties.h"

#include "binding/EntryPoints.h"

namespace quorvex {

TAVStreamProperties::TAVStreamProperties(AVStream* stream) : FStream(stream) {
    const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    if (!codec) {
        return;
    }
    FCodecName = codec->name ? codec->name : "";
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // steps through the dictionary until it returns null.
    while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        FMetas.Add(std::string(entry->key) + "=" + (entry->value ? entry->value : ""));
    }
}

void TAVStreamProperties::SetMetas(const TStringList& value) {
    FMetas.Clear();
    FMetas.AddStrings(value);
}

int TAVStreamProperties::GetStreamType() const {
    return FStream ? FStream->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
}

} // namespace quorvex
