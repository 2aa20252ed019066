// Option routing and per-stream option filtering of the engine library.
//
// Everything here allocates through FFmpeg's allocators and calls nothing that throws, so no C++
// exception can leave an entry point. No state outlives a call except what is stored in the caller's
// context or returned through an out parameter.

// qvengine.h includes the FFmpeg headers outside its extern "C" block, so they come first, with C linkage.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "qvengine.h"

#include <cstring>

#define QV_ENGINE_API extern "C" __attribute__((visibility("default")))

namespace {

// The option named `name` of `cls` (searched through its child classes too when `children`), or nullptr.
// `required_flags` must all be present on the option. An option without any flag is internal to its
// owner and is never offered to users, so it counts as absent.
const AVOption *find_option(const AVClass *cls, const char *name, int required_flags, bool children) noexcept
{
    const AVClass *fake_obj = cls;
    const int search = AV_OPT_SEARCH_FAKE_OBJ | (children ? AV_OPT_SEARCH_CHILDREN : 0);
    const AVOption *o = av_opt_find(&fake_obj, name, nullptr, required_flags, search);
    return (o && o->flags) ? o : nullptr;
}

// Stores key=value in *dict. A value starting with '+' or '-' for a flag-type option adds to or removes
// from what an earlier call stored, so repeated flag options accumulate; any other value replaces.
int store_option(AVDictionary **dict, const char *key, const char *value, const AVOption *o) noexcept
{
    const bool relative = o->type == AV_OPT_TYPE_FLAGS && (value[0] == '+' || value[0] == '-');
    return av_dict_set(dict, key, value, relative ? AV_DICT_APPEND : 0);
}

// The scaler's geometry and pixel formats are chosen by the engine for each conversion; a user value for
// them would contradict the chosen ones, so they are refused rather than stored.
bool is_scaler_geometry_option(const char *name) noexcept
{
    static constexpr const char *kGeometry[] = {"srcw", "srch", "dstw", "dsth", "src_format", "dst_format"};
    for (const char *g : kGeometry)
        if (std::strcmp(g, name) == 0)
            return true;
    return false;
}

// 0 when `value` is acceptable for option `name` of a fresh scaler context, else the scaler's error code.
int check_scaler_value(const char *name, const char *value) noexcept
{
    SwsContext *sws = sws_alloc_context();
    if (!sws)
        return AVERROR(ENOMEM);
    const int ret = av_opt_set(sws, name, value, 0);
    sws_freeContext(sws);
    return ret;
}

// 0 when `value` is acceptable for option `name` of a fresh resampler context, else its error code.
int check_resampler_value(const char *name, const char *value) noexcept
{
    SwrContext *swr = swr_alloc();
    if (!swr)
        return AVERROR(ENOMEM);
    const int ret = av_opt_set(swr, name, value, 0);
    swr_free(&swr);
    return ret;
}

// Media-type letter of the historical "<letter><option>" spelling ("vb", "ab"), or 0 when the type has none.
char media_letter(AVMediaType type) noexcept
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return 'v';
    case AVMEDIA_TYPE_AUDIO:
        return 'a';
    case AVMEDIA_TYPE_SUBTITLE:
        return 's';
    default:
        return 0;
    }
}

int media_flag(AVMediaType type) noexcept
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return AV_OPT_FLAG_VIDEO_PARAM;
    case AVMEDIA_TYPE_AUDIO:
        return AV_OPT_FLAG_AUDIO_PARAM;
    case AVMEDIA_TYPE_SUBTITLE:
        return AV_OPT_FLAG_SUBTITLE_PARAM;
    default:
        return 0;
    }
}

// Routes one option whose bare name (stream specifier removed) is `bare`; see opt_default.
int route_option(TFfmpegContext *ctx, const char *opt, const char *bare, const char *arg) noexcept
{
    bool consumed = false;
    int ret;

    // Codec layer: the generic codec options and every codec's private options; also the
    // "<letter><generic option>" form, which filter_codec_opts resolves per stream.
    const AVOption *o = find_option(avcodec_get_class(), bare, 0, true);
    if (!o && (bare[0] == 'v' || bare[0] == 'a' || bare[0] == 's'))
        o = find_option(avcodec_get_class(), bare + 1, 0, false);
    if (o) {
        if ((ret = store_option(&ctx->codec_opts, opt, arg, o)) < 0)
            return ret;
        consumed = true;
    }

    // Format layer: generic format options plus muxer, demuxer and protocol private options.
    // An option known to both layers ("err_detect") goes to both.
    if ((o = find_option(avformat_get_class(), bare, 0, true))) {
        if ((ret = store_option(&ctx->format_opts, opt, arg, o)) < 0)
            return ret;
        consumed = true;
    }

    // Scaler and resampler only see options no earlier layer took ("threads" and "flags" stay codec
    // options); their values are checked on a throwaway context before being stored.
    if (!consumed && (o = find_option(sws_get_class(), bare, 0, true))) {
        if (is_scaler_geometry_option(bare)) {
            av_log(nullptr, AV_LOG_ERROR, "Scaler option '%s' is set by the engine and cannot be given\n", opt);
            return AVERROR(EINVAL);
        }
        if ((ret = check_scaler_value(bare, arg)) < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Invalid value '%s' for scaler option '%s'\n", arg, opt);
            return ret;
        }
        if ((ret = store_option(&ctx->sws_dict, opt, arg, o)) < 0)
            return ret;
        consumed = true;
    }
    if (!consumed && (o = find_option(swr_get_class(), bare, 0, true))) {
        if ((ret = check_resampler_value(bare, arg)) < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Invalid value '%s' for resampler option '%s'\n", arg, opt);
            return ret;
        }
        if ((ret = store_option(&ctx->swr_opts, opt, arg, o)) < 0)
            return ret;
        consumed = true;
    }

    return consumed ? 0 : AVERROR_OPTION_NOT_FOUND;
}

} // namespace

QV_ENGINE_API TFfmpegContext *init_ffmpeg_context(void)
{
    return static_cast<TFfmpegContext *>(av_mallocz(sizeof(TFfmpegContext)));
}

QV_ENGINE_API int opt_default(TFfmpegContext *ctx, void *optctx, const char *opt, const char *arg)
{
    (void)optctx;
    if (!ctx || !opt || !arg || !*opt)
        return AVERROR(EINVAL);

    const char *colon = std::strchr(opt, ':');
    char *bare = av_strndup(opt, colon ? static_cast<size_t>(colon - opt) : std::strlen(opt));
    if (!bare)
        return AVERROR(ENOMEM);
    const int ret = route_option(ctx, opt, bare, arg);
    av_free(bare);
    return ret;
}

QV_ENGINE_API int filter_codec_opts(const AVDictionary *opts, enum AVCodecID codec_id, AVFormatContext *s, AVStream *st,
                                    const AVCodec *codec, AVDictionary **dst, AVDictionary **opts_used)
{
    (void)opts_used;
    if (!s || !st || !st->codecpar || !dst)
        return AVERROR(EINVAL);

    const bool encoding = s->oformat != nullptr;
    if (!codec)
        codec = encoding ? avcodec_find_encoder(codec_id) : avcodec_find_decoder(codec_id);

    const AVMediaType type = st->codecpar->codec_type;
    const char letter = media_letter(type);
    const int flags = (encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM) | media_flag(type);
    const AVClass *priv = codec ? codec->priv_class : nullptr;

    AVDictionary *result = nullptr;
    const AVDictionaryEntry *e = nullptr;
    int ret = 0;
    while ((e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX))) {
        char *key = av_strdup(e->key);
        if (!key) {
            ret = AVERROR(ENOMEM);
            break;
        }
        if (char *colon = std::strchr(key, ':')) {
            const int match = avformat_match_stream_specifier(s, st, colon + 1);
            if (match < 0) {
                av_log(s, AV_LOG_ERROR, "Invalid stream specifier in option '%s'\n", e->key);
                av_free(key);
                ret = match;
                break;
            }
            if (match == 0) {
                av_free(key);
                continue;
            }
            *colon = '\0';
        }

        const char *kept = nullptr;
        if (!codec || find_option(avcodec_get_class(), key, flags, false) ||
            (priv && find_option(priv, key, flags, false)))
            kept = key;
        else if (letter && key[0] == letter && find_option(avcodec_get_class(), key + 1, flags, false))
            kept = key + 1;
        if (kept)
            ret = av_dict_set(&result, kept, e->value, 0);
        av_free(key);
        if (ret < 0)
            break;
    }

    if (ret < 0) {
        av_dict_free(&result);
        return ret;
    }
    *dst = result;
    return 0;
}

QV_ENGINE_API int setup_find_stream_info_opts(TFfmpegContext *ctx, AVFormatContext *s, AVDictionary *codec_opts,
                                              AVDictionary ***dst)
{
    (void)ctx;
    if (!s || !dst)
        return AVERROR(EINVAL);
    if (s->nb_streams == 0) {
        *dst = nullptr;
        return 0;
    }

    auto **per_stream = static_cast<AVDictionary **>(av_calloc(s->nb_streams, sizeof(AVDictionary *)));
    if (!per_stream)
        return AVERROR(ENOMEM);
    for (unsigned i = 0; i < s->nb_streams; i++) {
        AVStream *st = s->streams[i];
        const int ret = filter_codec_opts(codec_opts, st->codecpar->codec_id, s, st, nullptr, &per_stream[i], nullptr);
        if (ret < 0) {
            for (unsigned j = 0; j < i; j++)
                av_dict_free(&per_stream[j]);
            av_free(per_stream);
            return ret;
        }
    }
    *dst = per_stream;
    return 0;
}
