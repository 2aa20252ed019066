/*
 * Frees engine option contexts and per-stream option arrays through the entry-point table. A null
 * argument does nothing, and each pointer is reset to null, so a second call on it does nothing.
 */
#include "binding/EngineOptions.h"

#include "binding/EntryPoints.h"

namespace quorvex {

void FreeEngineContext(TFfmpegContext*& context) {
    if (!context) {
        return;
    }
    av_dict_free(&context->format_opts);
    av_dict_free(&context->codec_opts);
    av_dict_free(&context->sws_dict);
    av_dict_free(&context->swr_opts);
    av_free(context);
    context = nullptr;
}

void FreeStreamOptions(AVDictionary**& options, int count) {
    if (!options) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        av_dict_free(&options[i]);
    }
    av_free(options);
    options = nullptr;
}

} // namespace quorvex
