// Audio pipeline: decoder and filter graph (with its chorus stage), the audio thread, the shared
// SDL2_mixer output with one channel per player, resampling with synchronisation, volume and panning.
#include "player/TAVPlayer.h"
#include "player/TPlayerThread.h"

#include "binding/EntryPoints.h"
#include "player/FFCompat.h"
#include "binding/FFPtr.h"
#include "player/SDLEntryPoints.h"
#include "player/SDLLib.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "player/TTempoStage.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quorvex {

namespace {

// Marks an unknown time: frames without a time stamp get it as pts, and audio_clock holds it until
// a piece has been decoded; readers test it with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A layout that only gives a channel count (WAV without a channel mask) becomes the default layout of
// that count, which the filters accept.
void NormaliseLayout(AVChannelLayout* layout) {
    // Only an unspecified order with a positive count is replaced, so a stereo WAV without a mask
    // becomes the default two-channel layout, while a zero-channel layout is left as it is.
    if (layout->order == AV_CHANNEL_ORDER_UNSPEC && layout->nb_channels > 0) {
        const int channels = layout->nb_channels;
        // The count is read first because uninit resets the whole struct, nb_channels included.
        av_channel_layout_uninit(layout);
        av_channel_layout_default(layout, channels);
    }
}

// Only the first "%s" is replaced by SDL's error text, so "SDL_OpenAudio:%s" becomes
// "SDL_OpenAudio:" followed by that text; a format without "%s" comes back unchanged.
std::string sdlError(const char* fmt) {
    std::string out = fmt;
    const auto at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, SDL_GetError());
    }
    return out;
}

// One side only silences the other; stereo keeps both sides at the middle.
void setPanning(int channel, TAVAudioChannel which) {
    // Left gives (255, 0), Right gives (0, 255), and any other value gives (127, 127).
    const Uint8 left = which == Right ? 0 : which == Left ? 255 : 127;
    const Uint8 right = which == Left ? 0 : which == Right ? 255 : 127;
    Mix_SetPanning(channel, left, right);
}

} // namespace

// Opens the decoder, checks the header, copies its format into audio_filter_src, builds the filter
// graph, opens the mixer output and only then starts the audio thread; false means the player runs
// without sound. Until release() hands the codec context to TDecoder, it stays with the local
// avctx holder on every early return.
bool TAVPlayer::InitAudio() {
    AVStream* st = FIc->streams[FAudio.number];
    TDecoderOpenOptions options;
    options.positionOptions = true;
    options.unknownOptionThrows = false;
    TCodecContextPtr avctx = OpenDecoder(st, options);
    if (!avctx) {
        return false;
    }
    // The header's rate and channel count size the filter graph and the resampler: a forged header (70 MHz,
    // thousands of channels) would cost seconds and gigabytes there, so such a stream is refused first.
    if (avctx->sample_rate <= 0 || avctx->sample_rate > MaxAudioSampleRate ||
        avctx->ch_layout.nb_channels <= 0 || avctx->ch_layout.nb_channels > MaxAudioChannels) {
        DoLog(AV_LOG_ERROR, "Unsupported audio format: " + std::to_string(avctx->sample_rate) + " Hz, " +
                                std::to_string(avctx->ch_layout.nb_channels) + " channels (at most " +
                                std::to_string(MaxAudioSampleRate) + " Hz and " +
                                std::to_string(MaxAudioChannels) + " channels)");
        return false;
    }
    // The header's format is only the starting point: AudioThreadBody compares each decoded frame
    // against audio_filter_src and rebuilds the graph when they differ.
    audio_filter_src.freq = avctx->sample_rate;
    av_channel_layout_uninit(&audio_filter_src.ch_layout);
    if (av_channel_layout_copy(&audio_filter_src.ch_layout, &avctx->ch_layout) < 0) {
        return false;
    }
    NormaliseLayout(&audio_filter_src.ch_layout);
    audio_filter_src.fmt = avctx->sample_fmt;
    // Set before audio_open, which reads the sample rate and channel count through FAudioCodecCtx.
    FAudioCodecCtx = avctx.get();
    FAudio.stream = st;
    AVChannelLayout layout{};
    try {
        // Not forced to the output layout yet, because audio_tgt is only filled in by audio_open;
        // audio_open also replaces the layout read here with the default layout of MIXER_CHANNELS.
        if (configure_audio_filters(false) < 0 ||
            av_buffersink_get_ch_layout(out_audio_filter, &layout) < 0) {
            throw Exception("Can not create filter");
        }
        audio_open(&layout);
    } catch (const std::exception& e) {
        DoLog(AV_LOG_WARNING, e.what());
        av_channel_layout_uninit(&layout);
        agraph.reset();
        in_audio_filter = out_audio_filter = nullptr;
        FAudioCodecCtx = nullptr;
        FAudio.stream = nullptr;
        return false;
    }
    av_channel_layout_uninit(&layout);
    auddec =
        std::make_unique<TDecoder>(this, avctx.release(), FAudio.queue.get(), continue_read_thread.get());
    // For formats without time stamps the decoder starts counting from the stream's start time, in
    // the stream's time base.
    if (FIc->iformat && (FIc->iformat->flags & AVFMT_NOTIMESTAMPS)) {
        auddec->start_pts = st->start_time;
        auddec->start_pts_tb = st->time_base;
    }
    // Started last, because the thread body uses the filter endpoints, sampq and the output
    // parameters that the steps above have set.
    auddec->start(std::make_unique<TPlayerThread>(this, &TAVPlayer::AudioThreadBody));
    FEngineExists = true;
    // While changed is set, fill_audio_buffer plays silence, so it is cleared only once the output
    // and the thread are ready.
    FAudio.changed = false;
    return true;
}

// Rebuilds the whole graph from audio_filter_src. With force_output_format the sink is held to
// audio_tgt's layout; the rate passed is audio_tgt.freq in either case. Setup failures throw, and
// the return value is configure_filtergraph's result.
int TAVPlayer::configure_audio_filters(bool force_output_format) {
    // The filter contexts belong to the old graph, so both pointers are cleared along with it.
    agraph.reset();
    in_audio_filter = out_audio_filter = nullptr;
    agraph.reset(avfilter_graph_alloc());
    if (!agraph) {
        throw Exception("Can not create filter");
    }
    agraph->nb_threads = 1;
    av_opt_set(agraph.get(), "aresample_swr_opts", "", 0);
    char args[512];
    // The time base is 1/rate, so time stamps inside the graph count samples.
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:time_base=%d/%d:channel_layout=%s",
                  audio_filter_src.freq,
                  av_get_sample_fmt_name(static_cast<AVSampleFormat>(audio_filter_src.fmt)), 1,
                  audio_filter_src.freq, DescribeLayout(&audio_filter_src.ch_layout).c_str());
    AVFilterContext* src = nullptr;
    if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "ffplay_abuffer", args, nullptr,
                                     agraph.get()) < 0) {
        throw Exception("Can not create filter");
    }
    // The sink is allocated and initialised in two steps so its output format can be set in
    // between.
    AVFilterContext* sink =
        avfilter_graph_alloc_filter(agraph.get(), avfilter_get_by_name("abuffersink"), "ffplay_abuffersink");
    if (!sink ||
        SetSinkAudioFormat(sink, force_output_format ? &audio_tgt.ch_layout : nullptr, audio_tgt.freq) < 0 ||
        avfilter_init_dict(sink, nullptr) < 0) {
        throw Exception("Can not create filter");
    }
    // The chorus stage is part of the player's sound, not an option: every sample played goes source ->
    // AudioFilters -> chorus (these fixed arguments) -> sink, also with AudioFilters empty, so the text an
    // application sets can neither remove nor replace it. The sound handed to OnAudioBuffer is checked
    // against FFmpeg's chorus with the same arguments (PlayerAudioOutput.EverySamplePassesTheChorusStage).
    AVFilterContext* chorus = nullptr;
    // The application's chain is later placed between src and chorus, so chorus and sink are
    // linked first and chorus is passed to configure_filtergraph as the end of that chain.
    if (avfilter_graph_create_filter(&chorus, avfilter_get_by_name("chorus"), "noise_filter",
                                     "0.7:0.9:55:0.4:0.25:2", nullptr, agraph.get()) < 0) {
        throw Exception("Can not create chorus filter");
    }
    if (avfilter_link(chorus, 0, sink, 0) < 0) {
        throw Exception("Can not link chorus filter");
    }
    // The text is copied under FTextLock, so the graph is built from one consistent snapshot even
    // if the application sets new filters meanwhile.
    std::string text;
    {
        std::lock_guard<std::mutex> lock(FTextLock);
        text = FAudioFilters;
    }
    const int ret = configure_filtergraph(agraph.get(), text, src, chorus);
    // The endpoints are stored even when ret is negative; callers decide from ret.
    in_audio_filter = src;
    out_audio_filter = sink;
    return ret;
}

// Drops decoded sound that lies before FExactTarget after an exact seek. FExactAudioSerial below
// zero means there is nothing to trim. True means the whole frame was dropped and the caller skips
// it. False means the frame, possibly shortened, should be played. Example at 48000 Hz with a
// target of 2.0 s: a frame at pts 95000 with 1024 samples gets skip 1000 and keeps 24 samples from
// pts 96000, while a frame at pts 94000 gets skip 2000 and is dropped.
bool TAVPlayer::TrimToExactTarget(AVFrame* frame) {
    const int serial = FExactAudioSerial;
    if (serial < 0 || auddec->pkt_serial != serial) {
        return false;
    }
    // Without a time stamp or rate the frame can't be placed, so trimming ends and the frame plays
    // whole.
    if (frame->pts == AV_NOPTS_VALUE || frame->sample_rate <= 0) {
        FExactAudioSerial = -1;
        return false;
    }
    // The decoder gives time stamps in samples.
    const auto skip = static_cast<std::int64_t>(
        std::llround(FExactTarget * frame->sample_rate - static_cast<double>(frame->pts)));
    if (skip <= 0) {
        FExactAudioSerial = -1;
        return false;
    }
    // The serial stays set, so the next frame is checked as well.
    if (skip >= frame->nb_samples) {
        av_frame_unref(frame);
        return true;
    }
    // Cleared before the copy, so a failed allocation below also ends trimming.
    FExactAudioSerial = -1;
    TFramePtr rest(av_frame_alloc());
    if (!rest) {
        return false;
    }
    rest->format = frame->format;
    rest->sample_rate = frame->sample_rate;
    rest->nb_samples = frame->nb_samples - static_cast<int>(skip);
    if (av_channel_layout_copy(&rest->ch_layout, &frame->ch_layout) < 0 ||
        av_frame_get_buffer(rest.get(), 0) < 0 || av_frame_copy_props(rest.get(), frame) < 0) {
        return false; // played whole: a little early sound rather than none
    }
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const int planes = planar ? frame->ch_layout.nb_channels : 1;
    // For planar formats each plane holds one channel, so one sample is just its byte width. For
    // packed formats all channels interleave in plane 0, so with packed s16 stereo one sample is 4
    // bytes, and skipping 1000 samples starts at byte 4000.
    const std::size_t sampleBytes =
        static_cast<std::size_t>(av_get_bytes_per_sample(fmt)) * (planar ? 1 : frame->ch_layout.nb_channels);
    for (int p = 0; p < planes; ++p) {
        std::memcpy(rest->extended_data[p],
                    frame->extended_data[p] + static_cast<std::size_t>(skip) * sampleBytes,
                    static_cast<std::size_t>(rest->nb_samples) * sampleBytes);
    }
    // Time stamps count samples, so the new start is pts plus skip.
    rest->pts = frame->pts + skip;
    av_frame_unref(frame);
    // The shortened copy moves into the caller's frame object, so the caller keeps using the same
    // AVFrame.
    av_frame_move_ref(frame, rest.get());
    return false;
}

void TAVPlayer::FlushAudioQueue() {
    // The mixer callbacks hold MixerMutex while they read sampq through fill_audio_buffer, so the
    // flush never overlaps a read.
    std::lock_guard<std::mutex> lock(MixerMutex());
    sampq->flush();
}

// The audio thread decodes, trims, rebuilds the graph when needed, feeds each frame through the
// graph and moves every filtered frame into sampq. It stops on a decode error, a failed graph step
// or when sampq gives no writable slot, and frees the graph when it ends.
void TAVPlayer::AudioThreadBody() {
    TFramePtr frame(av_frame_alloc());
    if (!frame) {
        return;
    }
    try {
        int ret = 0;
        do {
            const int got = auddec->decode_frame(frame.get(), nullptr);
            if (got < 0) {
                break;
            }
            // A decoder with nothing left for the current serial records that serial as the end of
            // sound, which SoundEndedBeforePictures checks.
            if (got == 0 && auddec->finished == auddec->pkt_serial) {
                FSoundEndSerial = auddec->pkt_serial;
            }
            // continue jumps to the loop condition with ret unchanged, so a dropped frame does not
            // end the loop.
            if (got > 0 && TrimToExactTarget(frame.get())) {
                continue;
            }
            if (got > 0) {
                NormaliseLayout(&frame->ch_layout);
                const auto frameFmt = static_cast<AVSampleFormat>(frame->format);
                const auto srcFmt = static_cast<AVSampleFormat>(audio_filter_src.fmt);
                const int frameChannels = frame->ch_layout.nb_channels;
                const int srcChannels = audio_filter_src.ch_layout.nb_channels;
                bool fmtDiffers;
                // A single channel has the same memory in planar and packed form, so mono fltp
                // against mono flt is not treated as a change.
                if (frameChannels == 1 && srcChannels == 1) {
                    fmtDiffers = av_get_packed_sample_fmt(frameFmt) != av_get_packed_sample_fmt(srcFmt);
                } else {
                    fmtDiffers = frameChannels != srcChannels || frameFmt != srcFmt;
                }
                const bool reconfigure =
                    fmtDiffers ||
                    av_channel_layout_compare(&frame->ch_layout, &audio_filter_src.ch_layout) != 0 ||
                    frame->sample_rate != audio_filter_src.freq || FAudioFiltersChanged;
                if (reconfigure) {
                    // Only a change of filters flushes: queued sound made with the old filters
                    // would otherwise still be heard, while a change of format keeps what is
                    // already queued.
                    if (FAudioFiltersChanged) {
                        FlushAudioQueue();
                    }
                    audio_filter_src.fmt = frame->format;
                    av_channel_layout_uninit(&audio_filter_src.ch_layout);
                    if (av_channel_layout_copy(&audio_filter_src.ch_layout, &frame->ch_layout) < 0) {
                        break;
                    }
                    audio_filter_src.freq = frame->sample_rate;
                    FAudioFiltersChanged = false;
                    // From now on the sink is forced to the output layout and rate that audio_open
                    // chose.
                    if (configure_audio_filters(true) < 0) {
                        break;
                    }
                }
                // The source takes the frame's reference and resets it, so the same AVFrame
                // receives the sink's output below.
                ret = av_buffersrc_add_frame(in_audio_filter, frame.get());
                if (ret < 0) {
                    break;
                }
                // Pulls every frame the graph has ready; the loop normally ends with EAGAIN, or
                // with EOF once the graph is drained.
                while ((ret = av_buffersink_get_frame_flags(out_audio_filter, frame.get(), 0)) >= 0) {
                    const AVRational tb = av_buffersink_get_time_base(out_audio_filter);
                    TVideoFrame* af = sampq->peek_writable();
                    if (!af) {
                        // -1 marks a sampq without space, which ends the thread below.
                        ret = -1;
                        break;
                    }
                    // Converted to seconds with the sink's time base: pts 96000 in 1/48000 gives
                    // 2.0.
                    af->pts =
                        frame->pts == AV_NOPTS_VALUE ? NaN : static_cast<double>(frame->pts) * av_q2d(tb);
                    af->pos = FramePacketPos(frame.get());
                    af->serial = auddec->pkt_serial;
                    af->duration =
                        frame->sample_rate ? static_cast<double>(frame->nb_samples) / frame->sample_rate : 0;
                    av_frame_move_ref(af->frame.get(), frame.get());
                    sampq->push();
                    // After a seek the rest of the graph's output belongs to the old position, so
                    // pulling stops.
                    if (FAudio.queue->Serial() != auddec->pkt_serial) {
                        break;
                    }
                }
                if (ret == -1) {
                    break;
                }
                if (ret == AVERROR_EOF) {
                    // EOF from the sink marks the decoder as finished for this serial.
                    auddec->finished = auddec->pkt_serial;
                }
            }
        } while (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF);
    } catch (const std::exception& e) {
        DoLog(AV_LOG_ERROR, e.what());
    }
    // The graph is freed on every exit from the thread, including after an exception.
    agraph.reset();
    in_audio_filter = out_audio_filter = nullptr;
}

// Opens the shared output and fixes the target format: S16 with the default layout of
// MIXER_CHANNELS, at the mixer's rate. The buffer is the smallest power of two of at least 46 ms
// of samples: 44100 Hz gives 44 × 46 = 2024, so 2048 samples, and 48000 Hz gives 2208, so 4096.
void TAVPlayer::audio_open(AVChannelLayout* layout) {
    const AVCodecContext* actx = FAudioCodecCtx.load();
    if (actx->sample_rate <= 0 || actx->ch_layout.nb_channels <= 0) {
        throw Exception("Invalid sample rate or channel count");
    }
    FAudio.stream.load()->discard = AVDISCARD_DEFAULT;
    // With log2(0.01) ≈ -6.64, this gives exp(-0.332) ≈ 0.717.
    FSync.audio_diff_avg_coef = std::exp(std::log2(0.01) / 20);
    // chunk_buffer is the chunk the channel loops, so its own samples are silence.
    std::memset(chunk_buffer, 0, sizeof chunk_buffer);
    av_channel_layout_uninit(&audio_tgt.ch_layout);
    audio_tgt = TAudioParams{};
    FSync.ResetAudioDiff();
    // Whatever layout the graph reported is replaced: the output always has MIXER_CHANNELS
    // channels.
    av_channel_layout_uninit(layout);
    av_channel_layout_default(layout, MIXER_CHANNELS);
    OpenAudio();
    int freq;
    {
        std::lock_guard<std::mutex> lock(MixerDeviceLock());
        // MIX_FREQ_IDX is set by OpenAudio just above, under the same lock.
        freq = MIX_FREQS[static_cast<std::size_t>(MIX_FREQ_IDX)];
    }
    int samples = 1;
    while (samples < (freq / 1000) * 46) {
        samples *= 2;
    }
    AVChannelLayout target{};
    if (av_channel_layout_copy(&target, layout) < 0) {
        throw Exception("can not set channel layout");
    }
    const int channels = target.nb_channels;
    // bytesPerSec is rate × channels × 2, and frameSize is the byte size of one sample across all
    // channels.
    const int bytesPerSec = av_samples_get_buffer_size(nullptr, channels, freq, AV_SAMPLE_FMT_S16, 1);
    const int frameSize = av_samples_get_buffer_size(nullptr, channels, 1, AV_SAMPLE_FMT_S16, 1);
    if (bytesPerSec <= 0 || frameSize <= 0) {
        av_channel_layout_uninit(&target);
        throw Exception("av_samples_get_buffer_size failed");
    }
    // The mixer thread may already be calling this player's fill routine, which holds MixerMutex and
    // plays silence until frame_size is set.
    std::lock_guard<std::mutex> lock(MixerMutex());
    FAudioHWBufSize = samples * MIXER_CHANNELS * 2;
    audio_tgt.fmt = AV_SAMPLE_FMT_S16;
    audio_tgt.freq = freq;
    av_channel_layout_uninit(&audio_tgt.ch_layout);
    // The layout moves into audio_tgt by plain assignment, so target is not uninitialised after
    // this.
    audio_tgt.ch_layout = target;
    audio_tgt.bytes_per_sec = bytesPerSec;
    // The threshold is the buffer's length in seconds, since channels and sample width cancel:
    // 2048 samples at 44100 Hz give about 0.046 s.
    FSync.audio_diff_threshold = static_cast<double>(FAudioHWBufSize) / bytesPerSec;
    // audio_src starts equal to the target, so frames already in the output format pass through
    // audio_decode_frame without a resampler.
    audio_src.freq = freq;
    audio_src.fmt = AV_SAMPLE_FMT_S16;
    audio_src.bytes_per_sec = bytesPerSec;
    audio_src.frame_size = frameSize;
    av_channel_layout_uninit(&audio_src.ch_layout);
    av_channel_layout_copy(&audio_src.ch_layout, &audio_tgt.ch_layout);
    // While the clock is NaN, fill_audio_buffer leaves the synchronisation clocks untouched.
    audio_clock = NaN;
    audio_clock_serial = -1;
    audio_tgt.frame_size = frameSize;
}

// Players share one mixer device: only the first opener, with MixerOpenCount at zero, opens it,
// and the first rate in MIX_FREQS that works is kept in MIX_FREQ_IDX for every later open. Each
// player then loops a silent chunk on a free channel and fills it from fill_audio_buffer, through
// the music hook on channel 0 or an effect on other channels.
void TAVPlayer::OpenAudio() {
    if (FAudio.number < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(MixerDeviceLock());
    bool openedDevice = false;
    if (MixerOpenCount == 0) {
        const char* device = nullptr;
        // A negative AudioDevice or a missing entry point leaves device null, which opens the
        // default device.
        if (FSettings.AudioDevice >= 0 && SDL_GetAudioDeviceName) {
            device = SDL_GetAudioDeviceName(FSettings.AudioDevice, 0);
        }
        // The frequency is not allowed to change: the output is produced at exactly this rate.
        auto open = [device](int freq) {
            return Mix_OpenAudioDevice(freq, AUDIO_S16LSB, MIXER_CHANNELS, 1024, device, 0) == 0;
        };
        // Once a rate has been chosen, later opens try only that rate, and failure there throws
        // without trying the others.
        if (MIX_FREQ_IDX < 0) {
            for (std::size_t i = 0; i < MIX_FREQS.size(); ++i) {
                if (open(MIX_FREQS[i])) {
                    MIX_FREQ_IDX = static_cast<int>(i);
                    break;
                }
            }
            if (MIX_FREQ_IDX < 0) {
                throw Exception(sdlError("SDL_OpenAudio:%s"));
            }
        } else if (!open(MIX_FREQS[static_cast<std::size_t>(MIX_FREQ_IDX)])) {
            throw Exception(sdlError("SDL_OpenAudio:%s"));
        }
        openedDevice = true;
    }
    try {
        chunk_movie.reset(Mix_QuickLoad_RAW(chunk_buffer, sizeof chunk_buffer));
        if (!chunk_movie) {
            throw Exception(sdlError("no chunk movie avaiable:%s"));
        }
        // -1 picks any free channel, loops the chunk without end and sets no time limit.
        const int channel = Mix_PlayChannelTimed(-1, chunk_movie.get(), -1, -1);
        if (channel < 0) {
            chunk_movie.reset();
            throw Exception("no free channel available");
        }
        if (channel != 0) {
            // Mix_RegisterEffect reports failure with 0.
            if (Mix_RegisterEffect(channel, mixer_effect_callback, mixer_effect_done, this) == 0) {
                Mix_HaltChannel(channel);
                chunk_movie.reset();
                throw Exception(sdlError("no free channel available"));
            }
        } else {
            Mix_HookMusic(mixer_music_hook, this);
        }
        mix_movie_channel = channel;
    } catch (...) {
        if (openedDevice) {
            Mix_CloseAudio();
        }
        throw;
    }
    ++MixerOpenCount;
    FAudioOpen = true;
    const int channel = mix_movie_channel;
    const TAVAudioChannel which = FAudioChannel;
    setPanning(channel, which);
}

// Undoes OpenAudio: detaches the hook or effect, halts the channel, frees the chunk and the
// resampler, and closes the device when this is the last player. A failed unregister still
// finishes the teardown and throws at the end.
void TAVPlayer::CloseAudio() {
    if (!FAudioOpen) {
        return;
    }
    std::lock_guard<std::mutex> lock(MixerDeviceLock());
    bool unregisterFailed = false;
    std::string error;
    const int channel = mix_movie_channel;
    if (channel >= 0) {
        if (channel == 0) {
            Mix_HookMusic(nullptr, nullptr);
        } else if (Mix_UnregisterEffect(channel, mixer_effect_callback) == 0) {
            unregisterFailed = true;
            error = sdlError("Can not unregister audio mixer:%s");
        }
        Mix_HaltChannel(channel);
        mix_movie_channel = -1;
    }
    chunk_movie.reset();
    FSwrCtx.reset();
    // A count of one means this player is the last one using the device.
    if (MixerOpenCount == 1) {
        Mix_CloseAudio();
    }
    --MixerOpenCount;
    FAudioOpen = false;
    if (unregisterFailed) {
        throw Exception(error);
    }
}

// Applies a new FAudioChannel to the mixer channel; nothing happens while this player has no open
// channel.
void TAVPlayer::UpdateChannelLayout() {
    std::lock_guard<std::mutex> lock(MixerDeviceLock());
    const int channel = mix_movie_channel;
    if (MixerOpenCount == 0 || channel < 0 || !FAudioOpen) {
        return;
    }
    const TAVAudioChannel which = FAudioChannel;
    setPanning(channel, which);
}

// Hands out the next piece of sound: a decoded frame as it is, or the tempo stage's output when
// the rate is not 1. Frames of an older serial are dropped. False means there is nothing to play
// now, or the player is aborting.
bool TAVPlayer::NextSoundPiece(AVFrame** frame, double* pts, double* duration, int* serial) {
    for (;;) {
        if (FTempo->Active()) {
            const int got = FTempo->Pull(FTempoOut.get(), pts, duration);
            // Output of the tempo stage counts only while it was made for the current position's
            // serial.
            if (got > 0 && FTempoSerial == FAudio.queue->Serial()) {
                *frame = FTempoOut.get();
                *serial = FTempoSerial;
                FSoundRate = FTempo->Rate();
                return true;
            }
            if (got < 0 || (got == 0 && FTempo->Finishing()) || FTempoSerial != FAudio.queue->Serial()) {
                FTempo->Reset(); // drained, failed, or holding sound of an old position
            }
        }
        // A null result means the queue holds nothing to play, so the mixer gets silence.
        TVideoFrame* af = sampq->peek_readable(false);
        if (!af) {
            return false;
        }
        const bool current = af->serial == FAudio.queue->Serial();
        const double rate = FSync.Rate;
        // After one failure to configure the stage, sound keeps playing at normal rate.
        const bool viaTempo = rate != 1.0 && !FTempoFailed;
        if (current && FTempo->Active() && !(viaTempo && FTempo->Accepts(rate, af->frame.get()))) {
            // The rate (or the sound's shape) changed: what the stage holds comes out first, at its rate.
            if (!FTempo->Finishing() && FTempo->Finish() < 0) {
                FTempo->Reset();
            }
            // The frame is not consumed, so the same frame is looked at again once the stage has
            // drained.
            continue;
        }
        sampq->next();
        // Only sound of the position being stepped to ends the step's sound part: the audio clock, and with
        // it the position, then reads that position while paused.
        if (current && FStep && !FPaused && CheckStep(false)) {
            stream_toggle_pause();
        }
        if (!current) {
            if (FAbortRequest) {
                return false;
            }
            continue;
        }
        AVFrame* decoded = af->frame.get();
        // The stage is configured from the first frame at the new rate, and the serial is
        // remembered so that later output of an old position is discarded.
        if (viaTempo && !FTempo->Active()) {
            try {
                FTempo->Configure(rate, decoded);
                FTempoSerial = af->serial;
            } catch (const std::exception& e) {
                FTempoFailed = true;
                DoLog(AV_LOG_ERROR, e.what());
            }
        }
        if (!FTempo->Active()) {
            *frame = decoded;
            *pts = af->pts;
            *duration =
                decoded->sample_rate ? static_cast<double>(decoded->nb_samples) / decoded->sample_rate : 0;
            *serial = af->serial;
            FSoundRate = 1.0;
            return true;
        }
        // A failed push resets the stage; the loop then carries on with the next frame.
        if (FTempo->Push(decoded, af->pts) < 0) {
            FTempo->Reset();
        }
    }
}

// Makes the next piece audible: it returns its byte count in FAudioBuf, or -1 so the caller plays
// silence. It converts to the output format and applies the sample count that synchronisation asks
// for. On success audio_clock is set to the piece's end time.
int TAVPlayer::audio_decode_frame() {
    if (FPaused) {
        return -1;
    }
    AVFrame* frame = nullptr;
    double piecePts = NaN;
    double pieceDuration = 0;
    int pieceSerial = -1;
    if (!NextSoundPiece(&frame, &piecePts, &pieceDuration, &pieceSerial)) {
        return -1;
    }
    const int data_size = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                                     static_cast<AVSampleFormat>(frame->format), 1);
    const int wanted_nb_samples = FSync.synchronize_audio(frame->nb_samples, frame->sample_rate);
    // A resampler is made when the frame's format, layout or rate differs from audio_src, or when
    // the sample count must change and none exists; afterwards audio_src describes its input, so
    // later matching frames reuse it.
    if (frame->format != audio_src.fmt ||
        av_channel_layout_compare(&frame->ch_layout, &audio_src.ch_layout) ||
        frame->sample_rate != audio_src.freq || (wanted_nb_samples != frame->nb_samples && !FSwrCtx)) {
        FSwrCtx.reset();
        SwrContext* swr = nullptr;
        const int made = swr_alloc_set_opts2(
            &swr, &audio_tgt.ch_layout, static_cast<AVSampleFormat>(audio_tgt.fmt), audio_tgt.freq,
            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        FSwrCtx.reset(swr);
        if (made < 0 || swr_init(FSwrCtx.get()) < 0) {
            FSwrCtx.reset();
            return -1;
        }
        av_channel_layout_uninit(&audio_src.ch_layout);
        if (av_channel_layout_copy(&audio_src.ch_layout, &frame->ch_layout) < 0) {
            return -1;
        }
        audio_src.freq = frame->sample_rate;
        audio_src.fmt = frame->format;
    }
    int resampled_data_size;
    if (FSwrCtx) {
        const auto** in = const_cast<const std::uint8_t**>(frame->extended_data);
        // 256 samples of headroom: 1024 wanted samples going from 44100 to 48000 Hz give 1114 +
        // 256 = 1370.
        const int out_count = static_cast<int>(
            static_cast<std::int64_t>(wanted_nb_samples) * audio_tgt.freq / frame->sample_rate + 256);
        const int out_size = av_samples_get_buffer_size(nullptr, audio_tgt.ch_layout.nb_channels, out_count,
                                                        static_cast<AVSampleFormat>(audio_tgt.fmt), 0);
        if (out_size < 0) {
            return -1;
        }
        if (wanted_nb_samples != frame->nb_samples) {
            // The difference and the span over which it is spread, both in output samples: at
            // 48000 Hz on both sides, 1030 wanted against 1024 decoded spreads 6 extra samples
            // over 1030.
            if (swr_set_compensation(FSwrCtx.get(),
                                     (wanted_nb_samples - frame->nb_samples) * audio_tgt.freq /
                                         frame->sample_rate,
                                     wanted_nb_samples * audio_tgt.freq / frame->sample_rate) < 0) {
                return -1;
            }
        }
        std::uint8_t* out = FAudioBuf1.Reserve(static_cast<std::size_t>(out_size));
        if (!out) {
            return -1;
        }
        FAudioBuf = out;
        const int len2 = swr_convert(FSwrCtx.get(), &out, out_count, in, frame->nb_samples);
        if (len2 < 0) {
            return -1;
        }
        // A full output may leave samples inside the resampler, so it is initialised again; if
        // that fails it is dropped.
        if (len2 == out_count) {
            if (swr_init(FSwrCtx.get()) < 0) {
                FSwrCtx.reset();
            }
        }
        // The byte count is samples × channels × bytes per sample.
        resampled_data_size = len2 * audio_tgt.ch_layout.nb_channels *
                              av_get_bytes_per_sample(static_cast<AVSampleFormat>(audio_tgt.fmt));
    } else {
        // Without a resampler the frame already matches audio_src, and its first plane is played
        // as it is.
        FAudioBuf = frame->data[0];
        resampled_data_size = data_size;
    }
    // The clock marks the end of the piece: pts 2.0 with a duration of 0.0213 gives 2.0213.
    audio_clock = std::isnan(piecePts) ? NaN : piecePts + pieceDuration;
    audio_clock_serial = pieceSerial;
    return resampled_data_size;
}

// Runs on the mixer thread under MixerMutex and fills len bytes with decoded pieces, or with
// silence when none is ready. It passes real sound to OnAudioBuffer, applies the volume and
// records each written piece with its rate. It then sets the audio clock from the end of the
// current piece minus the sound not yet heard.
void TAVPlayer::fill_audio_buffer(std::uint8_t* stream, int len) {
    if (FAudio.changed) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    FAudioCallbackTime = av_gettime_relative();
    // At start, silence is played until the first pictures are ready or FStartGateLimit has
    // passed.
    if (FSoundWaitsAtStart) {
        if (FStartPicturesPending && TClock::Now() < FStartGateLimit) {
            std::memset(stream, 0, static_cast<std::size_t>(len));
            return;
        }
        FSoundWaitsAtStart = false;
    }
    while (len > 0) {
        // A zero frame_size means audio_open has not finished, so nothing is decoded.
        if (audio_buf_index >= FAudioBufSize && audio_tgt.frame_size > 0) {
            const int n = audio_decode_frame();
            if (n < 0) {
                FAudioBuf = FSilenceBuf;
                // Rounded down to whole samples: a 1026-byte buffer with 4-byte samples gives
                // 1024.
                FAudioBufSize =
                    static_cast<int>(sizeof FSilenceBuf) / audio_tgt.frame_size * audio_tgt.frame_size;
                if (SoundEndedBeforePictures()) {
                    // Past the end of the sound the clock runs on through the silence, so the pictures
                    // that remain keep their pace instead of waiting for sound that never comes.
                    audio_clock += FAudioBufSize * FSoundRate / audio_tgt.bytes_per_sec;
                }
            } else {
                FAudioBufSize = n;
            }
            audio_buf_index = 0;
        }
        if (audio_tgt.frame_size <= 0) {
            std::memset(stream, 0, static_cast<std::size_t>(len));
            break;
        }
        const int piece = std::min(FAudioBufSize - audio_buf_index, len);
        const std::uint8_t* source = FAudioBuf + audio_buf_index;
        const bool silence = FAudioBuf == FSilenceBuf;
        // The hook gets only real sound, before any volume is applied, and may change the bytes in
        // place.
        if (!silence && OnAudioBuffer) {
            OnAudioBuffer(this, const_cast<std::uint8_t*>(source), piece);
        }
        const double volume = FVolume;
        // SDL_MixAudioFormat adds to what is already in stream, hence the zeroing; a volume of 0.5
        // gives 64 out of 128.
        if (volume != 1.0) {
            std::memset(stream, 0, static_cast<std::size_t>(piece));
            SDL_MixAudioFormat(stream, source, AUDIO_S16LSB, static_cast<Uint32>(piece),
                               static_cast<int>(std::nearbyint(volume * 128)));
        } else {
            std::memcpy(stream, source, static_cast<std::size_t>(piece));
        }
        len -= piece;
        stream += piece;
        audio_buf_index += piece;
        // The record keeps each piece's size with its rate. Pieces are dropped from the front
        // while the remaining ones still cover twice the hardware buffer, and at least one always
        // stays.
        FSoundWritten.emplace_back(piece, FSoundRate);
        FSoundWrittenBytes += piece;
        while (FSoundWritten.size() > 1 &&
               FSoundWrittenBytes - FSoundWritten.front().first >= 2 * FAudioHWBufSize) {
            FSoundWrittenBytes -= FSoundWritten.front().first;
            FSoundWritten.pop_front();
        }
    }
    // These are the bytes of the current piece not yet handed to the mixer.
    audio_write_buf_size = FAudioBufSize - audio_buf_index;
    if (!std::isnan(audio_clock) && audio_tgt.bytes_per_sec > 0) {
        // The time is given in seconds at the moment of the callback, and the external clock then
        // follows the audio clock.
        FSync.audclk.set_clock_at(audio_clock - UnheardMovieSeconds(), audio_clock_serial,
                                  static_cast<double>(FAudioCallbackTime.load()) / 1000000.0, FSoundRate);
        FSync.extclk.sync_clock_to_slave(FSync.audclk);
    }
}

// True when the current position's sound has been decoded to its end and its queue is empty, while
// pictures are still waiting to be shown. Pausing, an unknown clock or a serial mismatch rule it
// out.
bool TAVPlayer::SoundEndedBeforePictures() {
    const int serial = FAudio.queue->Serial();
    if (FPaused || std::isnan(audio_clock) || audio_tgt.bytes_per_sec <= 0 || audio_clock_serial != serial ||
        FSoundEndSerial.load() != serial || sampq->nb_remaining() != 0) {
        return false;
    }
    // Once the pictures have ended too, the clock rests at the end as it did before.
    return FVideo.stream.load() && pictq && FVideo.queue &&
           !(FPictureEndSerial.load() == FVideo.queue->Serial() && pictq->nb_remaining() == 0);
}

// Gives the movie time still held back: the rest of the current piece plus the last two hardware
// buffers of written bytes, with each byte weighted by its piece's rate. At rate 1, with 1000
// bytes left, 16384 bytes of buffer and 192000 bytes per second, this is 17384 / 192000 ≈ 0.091 s.
double TAVPlayer::UnheardMovieSeconds() const {
    // Each piece plays at the rate it was made for, so a change of rate moves the clock smoothly.
    double bytes = audio_write_buf_size * FSoundRate;
    int device = 2 * FAudioHWBufSize;
    for (auto it = FSoundWritten.rbegin(); it != FSoundWritten.rend() && device > 0; ++it) {
        const int share = std::min(it->first, device);
        bytes += share * it->second;
        device -= share;
    }
    // Whatever the record does not cover is counted at the current rate.
    bytes += device * FSoundRate; // the start of play: the buffer held silence
    return bytes / audio_tgt.bytes_per_sec;
}

// Called from C code by the mixer, so no exception may leave it; any failure writes silence
// instead.
void TAVPlayer::mixer_effect_callback(int, void* stream, int len, void* udata) noexcept {
    try {
        std::lock_guard<std::mutex> lock(MixerMutex());
        static_cast<TAVPlayer*>(udata)->fill_audio_buffer(static_cast<std::uint8_t*>(stream), len);
    } catch (...) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
    }
}

// The player owns nothing that needs releasing when the channel finishes.
void TAVPlayer::mixer_effect_done(int, void*) noexcept {}

// Channel 0's player is fed through the music hook under the same MixerMutex as the effect path.
void TAVPlayer::mixer_music_hook(void* udata, std::uint8_t* stream, int len) noexcept {
    try {
        std::lock_guard<std::mutex> lock(MixerMutex());
        auto* player = static_cast<TAVPlayer*>(udata);
        player->fill_audio_buffer(stream, len);
        // The mixer's panning acts on the channel's own samples, not on the music hook's output, so the
        // channel selection is applied here for the player on channel 0.
        const TAVAudioChannel which = player->FAudioChannel;
        if (which != Stero) {
            auto* samples = reinterpret_cast<std::int16_t*>(stream);
            const int silenced = which == Left ? 1 : 0;
            // The output is interleaved S16, left on even and right on odd indices: Left zeroes
            // indices 1, 3, …, and Right zeroes 0, 2, …; with len 8 and Left, samples 1 and 3 are
            // cleared.
            for (int i = silenced; i < len / 2; i += 2) {
                samples[i] = 0;
            }
        }
    } catch (...) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
    }
}

} // namespace quorvex
