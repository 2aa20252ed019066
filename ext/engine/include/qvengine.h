/*
 * The command-line engine library: an in-process counterpart of the ffmpeg tool, loaded at run time by
 * the component library. Every entry point has C linkage; none of them calls exit() or keeps process-wide
 * mutable state, so several contexts and conversions may live in one process.
 */
#ifndef QV_ENGINE_H
#define QV_ENGINE_H

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>

#ifdef __cplusplus
extern "C" {
#endif

struct EncodeCallback;

/*
 * Option context of the engine. Callers read and write format_opts and codec_opts only; every other member
 * belongs to the engine. The layout keeps the member order of the engine's historical 32-bit record, with
 * natural 64-bit sizes.
 */
typedef struct TFfmpegContext {
    void *vstats_file;
    int nb_output_dumped;
    void *input_files;
    int nb_input_files;
    void *output_files;
    int nb_output_files;
    void *filtergraphs;
    int nb_filtergraphs;
    void *progress_avio;
    int filter_nbthreads;
    AVDictionary *sws_dict;
    AVDictionary *swr_opts;
    AVDictionary *format_opts;
    AVDictionary *codec_opts;
    struct EncodeCallback *enc_callback;
    char *vstats_filename;
    char *sdp_filename;
    void *g_state;
    void *arg;
} TFfmpegContext;

/*
 * A new context with empty dictionaries, allocated with av_mallocz, or NULL when out of memory.
 * The caller frees the four dictionaries (av_dict_free) and then the record itself with av_free.
 */
TFfmpegContext *init_ffmpeg_context(void);

/*
 * Accepts one option the way the ffmpeg tool's command line does: a codec option goes to codec_opts, a
 * format (or protocol) option to format_opts, a scaler option to sws_dict, a resampler option to swr_opts.
 * The name may carry a stream specifier after a colon ("b:v", "threads:a"). optctx is unused (pass NULL).
 * Returns 0 when accepted, AVERROR_OPTION_NOT_FOUND for an unknown option, another negative code when
 * the value is refused.
 */
int opt_default(TFfmpegContext *ctx, void *optctx, const char *opt, const char *arg);

/*
 * For every stream of s, the decoder options of codec_opts that apply to it (see filter_codec_opts).
 * On success *dst is an av_malloc'ed array of s->nb_streams dictionaries (each may be NULL) and the result
 * is 0; the caller frees every dictionary and the array. Negative on failure, *dst untouched.
 */
int setup_find_stream_info_opts(TFfmpegContext *ctx, AVFormatContext *s, AVDictionary *codec_opts,
                                AVDictionary ***dst);

/*
 * The options of opts that apply to stream st of s and to codec (the decoder of codec_id when codec is
 * NULL), with stream specifiers matched and removed. *dst receives a new dictionary owned by the caller.
 * opts_used is reserved and must be NULL. Returns 0 or a negative error code.
 */
int filter_codec_opts(const AVDictionary *opts, enum AVCodecID codec_id, AVFormatContext *s, AVStream *st,
                      const AVCodec *codec, AVDictionary **dst, AVDictionary **opts_used);

/* Runs one whole conversion described by an ffmpeg-style argument vector on the calling thread. */
int ffmpeg_main(int argc, char **argv, struct EncodeCallback *callback);

/* Kept for the binding; releases nothing that a finished ffmpeg_main left, because it leaves nothing. */
void ffmpeg_cleanup(int ret);

#ifdef __cplusplus
}
#endif

#endif
