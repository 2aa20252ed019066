/*
 * The command-line engine library: an in-process counterpart of the ffmpeg tool, loaded at run time by
 * the component library. Every entry point has C linkage; none of them calls exit() or keeps process-wide
 * mutable state, so several contexts and conversions may live in one process. Errors are reported through
 * return codes (negative AVERROR values) and av_log; nothing is printed directly.
 */
#ifndef QV_ENGINE_H
#define QV_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <stdint.h>

/*
 * Callbacks of one conversion run (ffmpeg_main). Every callback receives the record's owner first and is
 * called on the thread that called ffmpeg_main. A null callback is skipped.
 */
/* Writes 1 into *state to end the run (the output is finished and playable), 2 to hold it; the engine asks
 * again while it holds. Any other value (the engine stores 0 before asking) lets the run go on. */
typedef void (*encode_check_state_fn)(void *owner, int32_t *state);
/* Seconds of output produced so far and the total seconds the run will produce; either may be NaN. */
typedef void (*encode_progress_fn)(void *owner, double converted, double duration);
/* One video frame about to be encoded: data[0] holds width x height BGRA pixels, bottom row first, without
 * row padding (when flip and rgb are 1). Writing 1 into *modified makes the engine encode data[0] as
 * changed by the callee. The frame and its buffer stay owned by the engine and are valid during the call. */
typedef void (*encode_video_buffer_fn)(void *owner, AVFrame *frame, double time_stamp, int32_t *modified);
/* One audio frame about to be encoded (after filtering, in the encoder's sample format, which may be
 * planar); engine-owned, valid during the call. */
typedef void (*encode_audio_buffer_fn)(void *owner, AVFrame *frame, double time_stamp);
/* Called once when the run ends, whether it completed, was stopped or failed. */
typedef void (*encode_finish_fn)(void *owner);
/* Called when the run meets an error; the reason was logged at AV_LOG_ERROR just before. */
typedef void (*encode_error_fn)(void *owner);

/*
 * The callback record handed to ffmpeg_main. Natural 64-bit C layout, field order fixed. The engine reads
 * it only during the call; unused callbacks are null. flip = 1 asks for bottom-up rows and rgb = 1 for
 * BGRA pixels in video_buffer frames; other values give top-down rows and RGBA-order bytes respectively.
 */
typedef struct EncodeCallback {
    void *owner;
    int32_t flip;
    int32_t rgb;
    encode_check_state_fn check_state;
    encode_progress_fn encode_progress;
    encode_video_buffer_fn video_buffer;
    encode_audio_buffer_fn audio_buffer;
    encode_finish_fn finish;
    encode_error_fn do_error;
} EncodeCallback;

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
 * The name may carry a stream specifier after a colon ("b:v", "threads:a"): the part before the first colon
 * is looked up, the whole name is stored. optctx is unused (pass NULL).
 *
 * Lookup covers each layer's private options too (codec private options such as "crf", demuxer, muxer and
 * protocol options such as "scan_all_pmts"). The codec layer also takes a media letter followed by a
 * generic codec option ("vb"), resolved per stream by filter_codec_opts. An option known to both the codec
 * and the format layer is stored in both; the scaler, then the resampler, only take what neither of those
 * took ("threads" and "flags" stay codec options). Scaler and resampler values are tried on a throwaway
 * context first and refused with its error code; the scaler's geometry options (srcw, srch, dstw, dsth,
 * src_format, dst_format) belong to the engine and are refused with AVERROR(EINVAL). Codec and format values
 * are stored unchecked; the codec or format that receives them judges them. For a flag-type option, a value
 * starting with '+' or '-' is appended to the one already stored; any other value replaces it.
 *
 * Returns 0 when accepted, AVERROR_OPTION_NOT_FOUND for an unknown option (nothing stored),
 * AVERROR(EINVAL) for a NULL ctx, opt or arg or an empty name, another negative code when the value is
 * refused (nothing stored).
 */
int opt_default(TFfmpegContext *ctx, void *optctx, const char *opt, const char *arg);

/*
 * For every stream of s, the decoder options of codec_opts that apply to it (filter_codec_opts with the
 * stream's own codec id and no codec), in the form avformat_find_stream_info takes. codec_opts is only read;
 * ctx is unused and may be NULL.
 * On success *dst is an av_calloc'ed array of s->nb_streams dictionaries (each may be NULL) and the result
 * is 0; the caller frees every dictionary and the array. A context without streams gives 0 and *dst NULL.
 * Negative on failure (AVERROR(ENOMEM), or the error of an invalid stream specifier), nothing allocated
 * is left over and *dst is untouched.
 */
int setup_find_stream_info_opts(TFfmpegContext *ctx, AVFormatContext *s, AVDictionary *codec_opts, AVDictionary ***dst);

/*
 * The options of opts that apply to stream st of s and to codec, with stream specifiers matched and removed.
 * s decides the direction: with s->oformat set the options are chosen for encoding, otherwise for decoding.
 * When codec is NULL, the encoder (or decoder) registered for codec_id is used.
 *
 * An entry "name:streams" is considered only when the part after the first colon selects st
 * (avformat_match_stream_specifier), and then as "name". A name is kept when it is a generic codec option
 * for this direction and the stream's media type, or a private option of the codec for the same, or when
 * no codec is known at all. "vb"-style names (the stream's media letter followed by a generic option) are
 * kept as the generic name. opts is not changed.
 *
 * On success returns 0 and *dst receives a new dictionary owned by the caller (NULL when nothing applies);
 * its earlier value is not freed. On failure *dst is untouched and the result is negative: the error of an
 * invalid stream specifier, AVERROR(ENOMEM), or AVERROR(EINVAL) for a NULL s, st or dst.
 * opts_used is ignored and never written; pass NULL.
 */
int filter_codec_opts(const AVDictionary *opts, enum AVCodecID codec_id, AVFormatContext *s, AVStream *st,
                      const AVCodec *codec, AVDictionary **dst, AVDictionary **opts_used);

/*
 * Runs one whole conversion described by an ffmpeg-style argument vector on the calling thread (argv[0] is
 * a program name and is ignored). argv and callback stay owned by the caller and are read only during the
 * call; callback may be NULL. Returns 0 when the conversion completed or was stopped through check_state
 * (the outputs are finished and playable either way), else a negative AVERROR: the reason is logged at
 * AV_LOG_ERROR, then do_error is called. finish is called last in every case, after every file of the run
 * is closed. Existing output files are overwritten unless -n is given. Re-entrant: runs share no state.
 */
int ffmpeg_main(int argc, char **argv, struct EncodeCallback *callback);

/* Kept for the binding; releases nothing that a finished ffmpeg_main left, because it leaves nothing. */
void ffmpeg_cleanup(int ret);

#ifdef __cplusplus
}
#endif

#endif
