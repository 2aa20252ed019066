// Releasing what the engine's option functions hand out.
#pragma once

struct AVDictionary;
struct TFfmpegContext;

namespace quorvex {

// Frees an option context from init_ffmpeg_context with its four dictionaries; sets it to null.
void FreeEngineContext(TFfmpegContext*& context);
// Frees the per-stream array of setup_find_stream_info_opts (count dictionaries); sets it to null.
void FreeStreamOptions(AVDictionary**& options, int count);

} // namespace quorvex
