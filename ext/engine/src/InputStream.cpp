/*
 * Decodes one input stream and hands its frames on. decode() sends a packet, or nullptr to flush,
 * to the decoder opened by open_decoder(), which must run first because dec_ is used without a
 * check. Each frame then passes through fix_timestamps(), which puts it on frame_time_base() using
 * the state shared in next_pts_, cfr_count_ and audio_tb_. send_to_graphs() then forwards it to
 * every graph input. Subtitles bypass the graphs and go straight to their encoders.
 * drain_for_loop() empties the decoder between -stream_loop passes without ending the graphs,
 * while a flush through decode() ends them.
 */
#include "InputStream.h"

#include "CommandLine.h"
#include "Compat.h"
#include "EngineLog.h"
#include "FilterGraph.h"
#include "InputFile.h"
#include "OutputStream.h"

#include <algorithm>

namespace qvengine {

int InputStream::open_decoder(const FileOptions &o)
{
    int ret = 0;
    const AVCodec *codec = nullptr;
    // ret is set by the specifier match itself. An absent name or "copy" falls back to the default
    // decoder for the stream's codec id.
    const std::string *name = match_stream_option(o.codec_names, file.ic.get(), st, &ret);
    if (ret < 0)
        return ret;
    if (name && *name != "copy") {
        codec = avcodec_find_decoder_by_name(name->c_str());
        // A decoder of another media type counts as unknown.
        if (!codec || codec->type != type()) {
            log_error("Unknown decoder '%s'\n", name->c_str());
            return AVERROR_DECODER_NOT_FOUND;
        }
    } else {
        codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            log_error("Decoder (codec %s) not found for input stream #%d:%d\n",
                      avcodec_get_name(st->codecpar->codec_id), file.index, st->index);
            return AVERROR_DECODER_NOT_FOUND;
        }
    }
    dec_.reset(avcodec_alloc_context3(codec));
    if (!dec_)
        return AVERROR(ENOMEM);
    if ((ret = avcodec_parameters_to_context(dec_.get(), st->codecpar)) < 0)
        return ret;
    // best_effort_timestamp comes back in this time base, which fix_timestamps relies on.
    dec_->pkt_timebase = st->time_base;
    if (type() == AVMEDIA_TYPE_VIDEO)
        dec_->framerate = facts.guessed_rate;

    Dict dec_opts;
    AVDictionary *filtered = nullptr;
    if ((ret = filter_codec_opts(o.dicts.codec_opts, codec->id, file.ic.get(), st, codec, &filtered, nullptr)) < 0)
        return ret;
    *dec_opts.get() = filtered;
    // Multithreaded decoding is used unless the user's options already set threads.
    if (!av_dict_get(*dec_opts.get(), "threads", nullptr, 0))
        av_dict_set(dec_opts.get(), "threads", "auto", 0);
    if ((ret = avcodec_open2(dec_.get(), codec, dec_opts.get())) < 0) {
        log_error("Error while opening decoder for input stream #%d:%d: %s\n", file.index, st->index,
                  error_text(ret).c_str());
        return ret;
    }
    return 0;
}

AVRational InputStream::frame_time_base() const noexcept
{
    // One tick per picture: -r 25 gives 1/25, and cfr_count_ numbers the frames 0, 1, 2 and so on.
    if (facts.rate_forced())
        return av_inv_q(facts.forced_rate);
    // Set by the first audio frame. Before that, the stream's own time base applies.
    if (audio_tb_.num > 0)
        return audio_tb_;
    return facts.time_base;
}

AVRational InputStream::frame_rate() const noexcept
{
    if (facts.rate_forced())
        return facts.forced_rate;
    return dec_ ? dec_->framerate : AVRational{0, 0};
}

int InputStream::announced_shape(AVFrame *shape) const noexcept
{
    if (!dec_)
        return 0;
    if (type() == AVMEDIA_TYPE_VIDEO) {
        shape->format = dec_->pix_fmt;
        shape->width = dec_->width;
        shape->height = dec_->height;
        shape->sample_aspect_ratio = dec_->sample_aspect_ratio;
        return 0;
    }
    shape->format = dec_->sample_fmt;
    shape->sample_rate = dec_->sample_rate;
    // Copying the layout can fail on allocation, so its result is returned.
    return av_channel_layout_copy(&shape->ch_layout, &dec_->ch_layout);
}

double InputStream::file_seconds() const noexcept
{
    return file.duration_seconds();
}

int64_t InputStream::end_pts() const noexcept
{
    // Pictures past the -t end are never handed on, so the end of the last one handed on counts,
    // not next_pts_.
    if (facts.length_limited() && type() == AVMEDIA_TYPE_VIDEO)
        return sent_end_;
    return facts.rate_forced() ? cfr_count_ : next_pts_;
}

void InputStream::fix_timestamps(AVFrame *frame) noexcept
{
    const AVRational tb = frame_time_base();
    if (type() == AVMEDIA_TYPE_AUDIO && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Sources that do not name their layout (WAV, raw PCM) get the usual one for their channel count.
        const int n = frame->ch_layout.nb_channels;
        av_channel_layout_uninit(&frame->ch_layout);
        av_channel_layout_default(&frame->ch_layout, n);
    }
    if (facts.rate_forced()) {
        // A forced rate ignores the decoder's timestamps altogether.
        frame->pts = cfr_count_++;
        set_frame_duration(frame, 1);
        return;
    }
    if (type() == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
        fix_audio_timestamps(frame);
        return;
    }
    frame->pts = frame->best_effort_timestamp;
    if (frame->pts == AV_NOPTS_VALUE)
        frame->pts = next_pts_ != AV_NOPTS_VALUE ? next_pts_ : 0;
    int64_t duration = frame_duration(frame);
    // Unknown duration: one picture at the decoder's rate, e.g. 30/1 into 1/90000 gives 3000. If
    // that is unknown too, the +1 below still moves next_pts_ forward.
    if (duration <= 0 && dec_ && dec_->framerate.num > 0)
        duration = av_rescale_q(1, av_inv_q(dec_->framerate), tb);
    next_pts_ = frame->pts + (duration > 0 ? duration : 1);
}

void InputStream::fix_audio_timestamps(AVFrame *frame) noexcept
{
    // Audio is timed in samples (1/sample rate), whatever the container's time base: a container that
    // counts whole packets (MP3 in AVI: one tick per 1152 samples) would otherwise give frames cut to
    // another size by the graph or the encoder times that repeat or jump.
    const AVRational tb{1, frame->sample_rate};
    // On a sample-rate change next_pts_ is moved from the old base to the new one, e.g. 48000 at
    // 1/48000 becomes 44100 at 1/44100. rescale_last_ is reset because it holds a value in the old
    // base.
    if (av_cmp_q(tb, audio_tb_) != 0) {
        if (next_pts_ != AV_NOPTS_VALUE)
            next_pts_ = av_rescale_q(next_pts_, frame_time_base(), tb);
        audio_tb_ = tb;
        rescale_last_ = AV_NOPTS_VALUE;
    }
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        frame->pts = next_pts_ != AV_NOPTS_VALUE ? next_pts_ : 0;
    else
        // Keeps the sample count between frames exact when the container's ticks are coarser than a sample.
        frame->pts = av_rescale_delta(st->time_base, ts, tb, frame->nb_samples, &rescale_last_, tb);
    set_frame_duration(frame, frame->nb_samples);
    // A zero-sample frame still advances next_pts_ by one.
    next_pts_ = frame->pts + std::max(frame->nb_samples, 1);
}

int InputStream::send_to_graphs(AVFrame *frame)
{
    // Pictures after the input's -t end are dropped here rather than by a trim filter, so the end of the
    // stream is announced at exactly that point (a later one would make rate conversion repeat pictures).
    if (type() == AVMEDIA_TYPE_VIDEO && facts.length_limited() &&
        frame->pts >= av_rescale_q(facts.range_start + facts.recording_time, time_base_q, frame_time_base()))
        return 0;
    sent_end_ = facts.rate_forced() ? cfr_count_ : next_pts_;
    for (auto &[graph, input] : graph_inputs) {
        // A failing graph stops the loop, and later graphs miss this frame.
        const int ret = graph->send_frame(input, frame);
        if (ret < 0)
            return ret;
    }
    return 0;
}

int InputStream::decode_subtitle(const AVPacket *pkt)
{
    int ret = 0;
    if (pkt) {
        AVSubtitle sub{};
        int got = 0;
        ret = avcodec_decode_subtitle2(dec_.get(), &sub, &got, const_cast<AVPacket *>(pkt));
        if (ret < 0) {
            log_warning("Error while decoding subtitle stream #%d:%d: %s\n", file.index, st->index,
                        error_text(ret).c_str());
            // Undecodable subtitles are skipped and the stream goes on.
            return 0;
        }
        if (!got)
            return 0;
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pts != AV_NOPTS_VALUE)
            sub.pts = av_rescale_q(pts, st->time_base, time_base_q);
        // After an encoder error the rest are skipped, but the subtitle is still freed before ret
        // is returned.
        for (OutputStream *ost : subtitle_encoders)
            if ((ret = ost->encode_subtitle(sub)) < 0)
                break;
        avsubtitle_free(&sub);
        return ret;
    }
    // A nullptr packet ends every subtitle encoder of this stream.
    flushed = true;
    for (OutputStream *ost : subtitle_encoders)
        if ((ret = ost->finish()) < 0)
            return ret;
    return 0;
}

int InputStream::drain_for_loop()
{
    if (!dec_ || flushed || type() == AVMEDIA_TYPE_SUBTITLE)
        return 0;
    // Sending nullptr switches the decoder to draining. The loop ends at AVERROR_EOF, once every
    // held frame is out.
    int ret = avcodec_send_packet(dec_.get(), nullptr);
    while (ret >= 0) {
        ret = avcodec_receive_frame(dec_.get(), frame_.get());
        if (ret < 0)
            break;
        fix_timestamps(frame_.get());
        ret = send_to_graphs(frame_.get());
        av_frame_unref(frame_.get());
        if (ret < 0)
            return ret;
    }
    // This reset lets a drained decoder accept packets again. next_pts_ and cfr_count_ carry over,
    // so the next pass continues the timeline.
    avcodec_flush_buffers(dec_.get());
    return 0;
}

int InputStream::decode(const AVPacket *pkt)
{
    // After the flush, further packets are ignored.
    if (flushed)
        return 0;
    if (type() == AVMEDIA_TYPE_SUBTITLE)
        return decode_subtitle(pkt);
    int ret = avcodec_send_packet(dec_.get(), pkt);
    // AVERROR_EOF means the decoder was already drained. Frames may still be received below.
    if (ret < 0 && ret != AVERROR_EOF) {
        // Damaged data: reported, skipped, and the conversion goes on, as the ffmpeg tool does.
        log_warning("Error while decoding stream #%d:%d: %s\n", file.index, st->index, error_text(ret).c_str());
        // With a packet, the damage is skipped. On a flush, the remaining frames are still
        // collected and the graphs ended.
        if (pkt)
            return 0;
    }
    for (;;) {
        ret = avcodec_receive_frame(dec_.get(), frame_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            log_warning("Error while decoding stream #%d:%d: %s\n", file.index, st->index, error_text(ret).c_str());
            if (pkt)
                return 0;
            break;
        }
        fix_timestamps(frame_.get());
        ret = send_to_graphs(frame_.get());
        av_frame_unref(frame_.get());
        if (ret < 0)
            return ret;
    }
    // Only a flush ends the graph inputs; a loop drain never does.
    if (!pkt) {
        flushed = true;
        for (auto &[graph, input] : graph_inputs)
            if ((ret = graph->send_eof(input)) < 0)
                return ret;
    }
    return 0;
}

} // namespace qvengine
