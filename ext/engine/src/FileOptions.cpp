/*
 * Frees the four option dictionaries a file's options own on destruction.
 */
#include "FileOptions.h"

namespace qvengine {

FileOptions::~FileOptions()
{
    av_dict_free(&dicts.codec_opts);
    av_dict_free(&dicts.format_opts);
    av_dict_free(&dicts.sws_dict);
    av_dict_free(&dicts.swr_opts);
}

} // namespace qvengine
