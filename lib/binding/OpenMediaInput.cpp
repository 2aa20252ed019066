/*
 * Opens an input through FFmpeg with the request's demuxer, interrupt callback and forced video
 * decoder, and runs the stream analysis that follows. OpenMediaInput reports open failures as an
 * error code and throws only for an unknown format name. FindStreamInfo passes the context's
 * decoder options on to the analysis.
 */
#include "binding/OpenMediaInput.h"

#include "platform/Exception.h"

namespace quorvex {

TMediaInput OpenMediaInput(const TMediaInputRequest& request, AVDictionary** formatOptions) {
    const AVInputFormat* format = nullptr;
    if (!request.Format.empty()) {
        format = av_find_input_format(request.Format.c_str());
        if (!format) {
            // A misspelt format must not pass for "guess the format".
            throw Exception("Unknown input format '" + request.Format + "'");
        }
    }
    TMediaInput result;
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        result.Error = AVERROR(ENOMEM);
        return result;
    }
    // This is set before the open, so the open's own blocking reads can already be interrupted.
    ic->interrupt_callback = request.Interrupt;
    if (request.VideoDecoder) {
        ic->video_codec_id = request.VideoDecoder->id;
        ic->video_codec = request.VideoDecoder;
    }
    TDictionary own;
    AVDictionary** options = formatOptions ? formatOptions : own.Address();
    // The key is added only when absent and removed again afterwards, so the caller's options come
    // back holding just what the open left of their own entries.
    const bool scanAllPmts = !av_dict_get(*options, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
    if (scanAllPmts) {
        av_dict_set(options, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    }
    // A failed open frees the context and leaves null behind.
    result.Error = qv_open_input(&ic, request.Url.c_str(), format, options);
    result.Input.reset(ic);
    if (scanAllPmts) {
        av_dict_set(options, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
    }
    if (result.Error >= 0) {
        // Positive results of the open are folded to 0, so callers can test Error against zero.
        result.Error = 0;
    }
    return result;
}

int FindStreamInfo(AVFormatContext* input, TFfmpegContext* context) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    av_format_inject_global_side_data(input);
#pragma GCC diagnostic pop
    TStreamOptions streamOptions;
    if (context && !streamOptions.Setup(context, input, context->codec_opts)) {
        throw Exception("Could not set up stream options");
    }
    return avformat_find_stream_info(input, streamOptions.Get());
}

} // namespace quorvex
