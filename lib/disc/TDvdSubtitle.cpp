/*
 * Copies the layer record's fixed-size language fields into strings, stopping at the first zero
 * byte or at the field's end.
 */
#include "disc/TDvdSubtitle.h"

#include "disc/dvd.h"

#include <cstring>

namespace quorvex {

std::string TDvdSubtitle::Lang() const {
    return std::string(FSubtitle->lang, strnlen(FSubtitle->lang, sizeof FSubtitle->lang));
}

std::string TDvdSubtitle::LangCode() const {
    return std::string(FSubtitle->iso639_2, strnlen(FSubtitle->iso639_2, sizeof FSubtitle->iso639_2));
}

} // namespace quorvex
