/*
 * Reads an audio track's description and language code out of the layer's fixed-size record.
 */
#include "disc/TDvdAudio.h"

#include "disc/dvd.h"

#include <cstring>

namespace quorvex {

std::string TDvdAudio::Lang() const {
    const char* text = FAudio->config.description;
    // strnlen bounds the length by the array size, so a field filled to its end without a
    // terminating zero still gives a string.
    return std::string(text, strnlen(text, sizeof FAudio->config.description));
}

std::string TDvdAudio::LangCode() const {
    const char* text = FAudio->config.iso639_2;
    return std::string(text, strnlen(text, sizeof FAudio->config.iso639_2));
}

} // namespace quorvex
