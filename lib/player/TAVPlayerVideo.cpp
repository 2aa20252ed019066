// Video pipeline: decoder opening (hardware attempt, software fallback), the video thread with its filter
// graph, the picture ring and the refresh loop that presents pictures on the main thread.
#include "player/TAVPlayer.h"
#include "player/TPlayerThread.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/TThreadMap.h"
#include "player/FFCompat.h"
#include "binding/FFPtr.h"
#include "player/IAVView.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "platform/TThread.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace quorvex {

namespace {

// Marks a missing time stamp; the code tests for it with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Linux stand-ins for the hardware device of the original platform, tried in this order.
constexpr AVHWDeviceType HW_DEVICE_TYPES[] = {AV_HWDEVICE_TYPE_VAAPI, AV_HWDEVICE_TYPE_VDPAU};

// Longest time, from the end of opening, that sound and first picture wait for each other.
constexpr double START_GATE_SECONDS = 1.0;

// Replaces only the first "%s" in fmt; a format without one comes back unchanged.
std::string formatText(const char* fmt, const std::string& arg) {
    std::string out = fmt;
    const auto at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, arg);
    }
    return out;
}

// Wall-clock seconds; only the frames-per-second count uses this value.
double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Installed by UseHardwareDevice, which also points ctx->opaque at the player. It picks the
// hardware format found there if the decoder offers it, and otherwise returns AV_PIX_FMT_NONE.
AVPixelFormat TAVPlayer::get_format_cb(AVCodecContext* ctx, const AVPixelFormat* fmts) noexcept {
    const auto* player = static_cast<const TAVPlayer*>(ctx->opaque);
    for (const AVPixelFormat* p = fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (player && *p == player->FHWFormat) {
            return *p;
        }
    }
    return AV_PIX_FMT_NONE;
}

// Opens the decoder for the stream FVideo.number selects and starts its thread. FHWFormat is reset
// first so that only UseHardwareDevice, called from OpenDecoder, can set it again. Filter changes
// are cleared because the first frame configures the graph anyway.
bool TAVPlayer::InitVideo() {
    FVideoFiltersChanged = false;
    AVStream* st = FIc->streams[FVideo.number];
    // A decoder forced by VideoDecoderName serves every video stream of the movie; otherwise each stream
    // gets its own, so a switch may go to a stream of another codec.
    const AVCodec* decoder =
        FIc->video_codec ? FIc->video_codec : avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) {
        return false;
    }
    FHWFormat = -1;
    TDecoderOpenOptions options;
    options.decoder = decoder;
    options.hardware = FSettings.HardwareAccelerated;
    TCodecContextPtr avctx = OpenDecoder(st, options);
    if (!avctx) {
        return false;
    }
    FVideoCodecCtx = StartDecoder(skVideo, st, std::move(avctx), &TAVPlayer::VideoThreadBody).avctx();
    FEngineExists = true;
    FAttachmentsReq = true;
    return true;
}

// Tries each device type in order. For a type, the first codec configuration that supports a
// device context of that type is used. If that device cannot be created, the next type is tried;
// if no type works, FHWFormat stays -1 and the decoder stays in software.
void TAVPlayer::UseHardwareDevice(AVCodecContext* avctx, const AVCodec* codec) {
    FHWFormat = -1;
    for (AVHWDeviceType type : HW_DEVICE_TYPES) {
        for (int i = 0;; ++i) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
            if (!config) {
                break;
            }
            if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == type) {
                AVBufferRef* device = nullptr;
                if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) < 0) {
                    break; // no such device here: try the next type, then software
                }
                hw_device_ctx.reset(device);
                FHWFormat = config->pix_fmt;
                break;
            }
        }
        if (FHWFormat >= 0) {
            break;
        }
    }
    if (FHWFormat >= 0) {
        avctx->opaque = this;
        avctx->get_format = get_format_cb;
        // The codec context gets its own reference; hw_device_ctx keeps the player's.
        avctx->hw_device_ctx = av_buffer_ref(hw_device_ctx.get());
    }
}

// Returns a negative value at the end, 0 when no picture is passed on, and 1 for a picture ready
// for the filters. Hardware frames are downloaded into sw_frame, and the result is moved back into
// frame.
int TAVPlayer::get_video_frame(AVFrame* frame) {
    const int got = viddec->decode_frame(frame, nullptr);
    // Remembers the serial at which the decoder ran out of pictures.
    if (got == 0 && viddec->finished == viddec->pkt_serial) {
        FPictureEndSerial = viddec->pkt_serial;
    }
    if (got <= 0) {
        return got;
    }
    if (FHWFormat >= 0 && frame->format == FHWFormat) {
        av_frame_unref(sw_frame.get());
        if (av_hwframe_transfer_data(sw_frame.get(), frame, 0) < 0) {
            throw Exception("failed to convert frame with hardware acceleration");
        }
        av_frame_copy_props(sw_frame.get(), frame);
        av_frame_unref(frame);
        av_frame_move_ref(frame, sw_frame.get());
    }
    const double dpts = frame->pts != AV_NOPTS_VALUE
                            ? static_cast<double>(frame->pts) * av_q2d(FVideo.stream.load()->time_base)
                            : NaN;
    // A frame held back by a frame-exact seek counts as no picture.
    if (DropBeforeExactTarget(frame, dpts)) {
        return 0;
    }
    // Early drop. A frame behind the master clock by more than the filter delay is dropped, but
    // only on the current serial and only while more packets wait. For example, dpts 5.0 against a
    // clock at 5.2 gives diff -0.2, so the frame is dropped. A gap of 10 s or more is not treated
    // as lateness.
    if (FFrameDrop && !std::isnan(dpts)) {
        const double diff = dpts - FSync.get_master_clock();
        if (!std::isnan(diff) && std::fabs(diff) < 10.0 && FSync.ToWall(diff) - frame_last_filter_delay < 0 &&
            viddec->pkt_serial == FSync.vidclk.Serial() && FVideo.queue->NbPackets() > 0) {
            av_frame_unref(frame);
            ++FPicturesDropped;
            return 0;
        }
    }
    return 1;
}

// While a frame-exact seek is active for the current serial, each frame that ends at or before the
// target replaces the previously held one in FExactHeld and is kept out of the pipeline. For
// example, with target 10.0, a frame at 9.96 lasting 0.04 is held, while one at 10.0 passes and
// ends the search.
bool TAVPlayer::DropBeforeExactTarget(AVFrame* frame, double pts) {
    const int serial = FExactVideoSerial;
    if (serial < 0 || viddec->pkt_serial != serial) {
        return false;
    }
    AVStream* st = FVideo.stream;
    double duration = static_cast<double>(FrameDuration(frame)) * av_q2d(st->time_base);
    // Without a duration of its own, a frame lasts one frame period: 25/1 gives 0.04 s. An unknown
    // rate gives 0.
    if (!(duration > 0)) {
        const AVRational rate = av_guess_frame_rate(FIc.get(), st, nullptr);
        duration = rate.num > 0 && rate.den > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0;
    }
    // The picture at the target is the one whose display time holds it (a microsecond of slack for the
    // rounding of time stamps); a picture without a time stamp ends the search.
    if (std::isnan(pts) || pts + duration > FExactTarget + 1e-6) {
        FExactVideoSerial = -1;
        av_frame_unref(FExactHeld.get());
        return false;
    }
    av_frame_unref(FExactHeld.get());
    av_frame_move_ref(FExactHeld.get(), frame);
    return true;
}

// Creates the filter and links its output to the input of last, so the chain is built backwards
// from the sink. The new filter becomes the next head.
AVFilterContext* TAVPlayer::insert_filter(const char* name, const char* args, AVFilterContext* last) {
    AVFilterContext* filt = nullptr;
    const std::string instance = std::string("ffplay_") + name;
    if (avfilter_graph_create_filter(&filt, avfilter_get_by_name(name), instance.c_str(), args, nullptr,
                                     video_graph.get()) < 0 ||
        avfilter_link(filt, 0, last, 0) < 0) {
        throw Exception("Error create video filter");
    }
    return filt;
}

// Puts the user's filter text between the source, as "in", and the sink head, as "out"; empty or
// whitespace-only text links them directly. The filters this call added are then swapped, in
// order, to the front of graph->filters before the graph is configured. Every failure throws.
int TAVPlayer::configure_filtergraph(AVFilterGraph* graph, const std::string& text,
                                     AVFilterContext* source_ctx, AVFilterContext* sink_ctx) {
    const unsigned nb_filters = graph->nb_filters;
    int ret;
    if (!text.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos) {
        TFilterInOutPtr outputs(avfilter_inout_alloc());
        TFilterInOutPtr inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) {
            throw Exception("Out of memory");
        }
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_ctx;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_ctx;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        // The parser consumes both lists and hands back what it left unlinked.
        AVFilterInOut* openInputs = inputs.release();
        AVFilterInOut* openOutputs = outputs.release();
        ret = avfilter_graph_parse_ptr(graph, text.c_str(), &openInputs, &openOutputs, nullptr);
        inputs.reset(openInputs);
        outputs.reset(openOutputs);
        if (ret < 0) {
            throw Exception(formatText("Parse Graph Failed with Filter %s", text));
        }
    } else {
        ret = avfilter_link(source_ctx, 0, sink_ctx, 0);
        if (ret < 0) {
            throw Exception("line filter failed");
        }
    }
    for (unsigned i = 0; i < graph->nb_filters - nb_filters; ++i) {
        std::swap(graph->filters[i], graph->filters[i + nb_filters]);
    }
    ret = avfilter_graph_config(graph, nullptr);
    if (ret < 0) {
        throw Exception("config graph failed");
    }
    return ret;
}

// Rebuilds the whole graph for the frame's size and format. It adds a buffer source, a sink in
// BGRA or YUV420P depending on FRGBMode, rotation filters and then the user's filters. The output
// size is recorded and the main thread is asked to resize the views.
void TAVPlayer::configure_video_filters(AVFrame* frame) {
    video_graph.reset();
    filt_src = filt_out = nullptr;
    video_graph.reset(avfilter_graph_alloc());
    if (!video_graph) {
        throw Exception("Out of memory");
    }
    // Zero lets libavfilter choose the thread count.
    video_graph->nb_threads = 0;
    av_opt_set(video_graph.get(), "scale_sws_opts", "", 0);
    AVStream* st = FVideo.stream;
    const AVRational fr = av_guess_frame_rate(FIc.get(), st, nullptr);
    const AVCodecParameters* codecpar = st->codecpar;

    const std::unique_ptr<AVBufferSrcParameters, TAVMemDeleter> par(av_buffersrc_parameters_alloc());
    if (!par) {
        throw Exception("Error create video filter");
    }
    char args[256];
    // A zero aspect denominator is raised to 1.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  frame->width, frame->height, frame->format, st->time_base.num, st->time_base.den,
                  codecpar->sample_aspect_ratio.num, std::max(codecpar->sample_aspect_ratio.den, 1));
    if (fr.num && fr.den) {
        const std::size_t n = std::strlen(args);
        std::snprintf(args + n, sizeof args - n, ":frame_rate=%d/%d", fr.num, fr.den);
    }
    AVFilterContext* src = nullptr;
    if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "ffplay_buffer", args, nullptr,
                                     video_graph.get()) < 0) {
        throw Exception("Error create video filter");
    }
    par->hw_frames_ctx = frame->hw_frames_ctx;
    if (av_buffersrc_parameters_set(src, par.get()) < 0) {
        throw Exception("Error create video filter");
    }
    AVFilterContext* sink = avfilter_graph_alloc_filter(video_graph.get(), avfilter_get_by_name("buffersink"),
                                                        "ffplay_buffersink");
    if (!sink) {
        throw Exception("Error create video filter");
    }
    if (SetSinkPixelFormat(sink, FRGBMode ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P) < 0) {
        throw Exception("Can not create pix format filter");
    }
    if (avfilter_init_dict(sink, nullptr) < 0) {
        throw Exception("Error create video filter");
    }
    AVFilterContext* last = sink;
    // Angles within 1° of 90, 180 or 270 use transpose or flips. Any other angle beyond 1° uses
    // rotate, given as a degrees-to-radians expression: 45 becomes "45.000000*PI/180".
    const double theta = GetRotation(frame, st);
    if (std::fabs(theta - 90) < 1.0) {
        last = insert_filter("transpose", "clock", last);
    } else if (std::fabs(theta - 180) < 1.0) {
        last = insert_filter("hflip", nullptr, last);
        last = insert_filter("vflip", nullptr, last);
    } else if (std::fabs(theta - 270) < 1.0) {
        last = insert_filter("transpose", "cclock", last);
    } else if (std::fabs(theta) > 1.0) {
        char rotate[64];
        std::snprintf(rotate, sizeof rotate, "%f*PI/180", theta);
        last = insert_filter("rotate", rotate, last);
    }
    std::string text;
    {
        std::lock_guard<std::mutex> lock(FTextLock);
        text = FVideoFilters;
    }
    configure_filtergraph(video_graph.get(), text, src, last);
    filt_src = src;
    filt_out = sink;
    FFilterWidth = av_buffersink_get_w(sink);
    FFilterHeight = av_buffersink_get_h(sink);
    // View resizing is not queued once the player is aborting.
    if (!FAbortRequest) {
        FMainCalls.Run([this] { UpdateBitmapSize(); });
    }
    FVideoFiltersChanged = false;
}

// Runs on the main thread. The view list is copied under the lock so that views are called without
// holding it. The width is rounded up to a multiple of 16.
void TAVPlayer::UpdateBitmapSize() {
    std::vector<IAVView*> views;
    {
        std::lock_guard<std::mutex> lock(FViewMutex);
        views = FViewList;
    }
    const int w = RoundTo16(VideoWidth());
    const int h = VideoHeight();
    const std::shared_ptr<bool> alive = FAlive;
    for (IAVView* view : views) {
        view->SetViewSize(w, h);
        if (!*alive) {
            return; // a view freed the player
        }
    }
}

// The gate is armed only for real video (not an attached picture) that neither starts paused nor
// is real-time. When audio is the master clock and an audio stream plays, the first picture also
// waits for the sound clock. Waiting ends at the latest 1 s after this call.
void TAVPlayer::ArmStartGate() {
    const AVStream* video = FVideo.number >= 0 ? FVideo.stream.load() : nullptr;
    const bool armed =
        video && !(video->disposition & AV_DISPOSITION_ATTACHED_PIC) && !FSettings.InitPaused && !FIsRealTime;
    FFirstPictureFollowsSound =
        armed && FAudio.number >= 0 && FSync.get_master_sync_type() == AV_SYNC_AUDIO_MASTER;
    FStartGateLimit = TClock::Now() + START_GATE_SECONDS;
    FStartGateSerial = FVideo.queue->Serial();
    FStartPicturesPending = armed;
    FSoundWaitsAtStart = FFirstPictureFollowsSound;
    FFirstPictureWaits = armed;
}

// Holds the first picture while the ring is still filling, or, when the picture follows the sound,
// until the master clock reaches its pts. The gate closes for good once it no longer waits.
// Stepping, a picture without a pts, a new serial or the time limit also close it.
bool TAVPlayer::FirstPictureWaits(const TVideoFrame* vp) {
    if (!FFirstPictureWaits) {
        return false;
    }
    bool waits = FStartPicturesPending;
    if (!waits && FFirstPictureFollowsSound) {
        const double clock = FSync.get_master_clock();
        waits = std::isnan(clock) || clock < vp->pts;
    }
    if (!waits || FStep || std::isnan(vp->pts) || vp->serial != FStartGateSerial ||
        TClock::Now() >= FStartGateLimit) {
        FFirstPictureWaits = false;
        return false;
    }
    return true;
}

// peek_writable waits for a free slot in the ring; -1 means the ring was aborted. The frame is
// referenced through a clone, not copied.
int TAVPlayer::queue_picture(AVFrame* src_frame, double pts, double duration, std::int64_t pos, int serial) {
    TVideoFrame* vp = pictq->peek_writable();
    if (!vp) {
        return -1;
    }
    if (vp->width != RoundTo16(VideoWidth()) || vp->height != VideoHeight()) {
        vp->width = RoundTo16(VideoWidth());
        vp->height = VideoHeight();
    }
    vp->bmp.reset(av_frame_clone(src_frame));
    vp->pts = pts;
    vp->duration = duration;
    vp->pos = pos;
    vp->serial = serial;
    FSAR = src_frame->sample_aspect_ratio;
    pictq->push();
    // For example, with MaxSize 3, start-up waiting ends once two pictures are queued.
    if (FStartPicturesPending && pictq->Size() >= pictq->MaxSize() - 1) {
        FStartPicturesPending = false; // pictures in hand to ride out the decoder's start-up
    }
    return 0;
}

// Called on the video thread before the graph is rebuilt. The 10 ms polling lets an abort end the
// wait.
void TAVPlayer::FlushVideoQueue() {
    // The ring has one reader, the refresh thread: it empties the ring on request while no picture of it is
    // being presented, and this thread waits for that (or for the movie to close).
    FFlushPicturesReq = true;
    std::unique_lock<std::mutex> lock(FFlushLock);
    while (FFlushPicturesReq && !FAbortRequest) {
        FFlushCond.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// Runs on the refresh thread, even while paused. The frame timer restarts so that the next picture
// is not judged late.
void TAVPlayer::ServeFlushRequest() {
    if (!FFlushPicturesReq) {
        return;
    }
    pictq->flush();
    frame_timer = TClock::Now();
    std::lock_guard<std::mutex> lock(FFlushLock);
    FFlushPicturesReq = false;
    FFlushCond.notify_all();
}

void TAVPlayer::VideoThreadBody() {
    TFramePtr frame(av_frame_alloc());
    if (!frame) {
        return;
    }
    // A format of -2 matches no frame, so the first frame always configures the graph.
    int last_w = 0;
    int last_h = 0;
    int last_format = -2;
    AVRational frame_rate = av_guess_frame_rate(FIc.get(), FVideo.stream.load(), nullptr);
    try {
        while (!FAbortRequest) {
            const int ret = get_video_frame(frame.get());
            if (ret < 0) {
                break;
            }
            // Normally nothing is passed on. The exception is a frame-exact seek whose movie ended
            // before the target, where the held picture is passed on.
            if (ret == 0) {
                // The movie ended before the target of a frame-exact seek: its last picture is shown.
                const int exactSerial = FExactVideoSerial;
                if (exactSerial < 0 || viddec->pkt_serial != exactSerial || viddec->finished != exactSerial ||
                    !FExactHeld->buf[0]) {
                    continue;
                }
                FExactVideoSerial = -1;
                av_frame_move_ref(frame.get(), FExactHeld.get());
            }
            if (last_w != frame->width || last_h != frame->height || last_format != frame->format) {
                configure_video_filters(frame.get());
                last_w = frame->width;
                last_h = frame->height;
                last_format = frame->format;
                frame_rate = av_buffersink_get_frame_rate(filt_out);
            }
            frame->sample_aspect_ratio =
                av_guess_sample_aspect_ratio(FIc.get(), FVideo.stream.load(), frame.get());
            // Pictures made by the old graph are discarded before the graph is rebuilt with the
            // new filter text.
            if (FVideoFiltersChanged) {
                FlushVideoQueue();
                configure_video_filters(frame.get());
                frame_rate = av_buffersink_get_frame_rate(filt_out);
            }
            if (av_buffersrc_add_frame(filt_src, frame.get()) < 0) {
                break;
            }
            // Drains the sink. It stops when the sink has nothing more or reached its end, when
            // the ring was aborted, or when a seek changed the queue's serial.
            int queued = 0;
            while (queued >= 0) {
                double frame_last_returned_time = TClock::Now();
                const int got = av_buffersink_get_frame_flags(filt_out, frame.get(), 0);
                if (got < 0) {
                    if (got == AVERROR_EOF) {
                        viddec->finished = viddec->pkt_serial;
                    }
                    break;
                }
                // A filter delay of more than 1 s is set to 0 rather than trusted.
                double delay = TClock::Now() - frame_last_returned_time;
                if (std::fabs(delay) > 1.0) {
                    delay = 0;
                }
                frame_last_filter_delay = delay;
                const AVRational tb = av_buffersink_get_time_base(filt_out);
                // The duration comes from the sink's frame rate: 25/1 gives 0.04 s, and an unknown
                // rate gives 0.
                const double duration =
                    frame_rate.num && frame_rate.den ? av_q2d(AVRational{frame_rate.den, frame_rate.num}) : 0;
                const double pts =
                    frame->pts == AV_NOPTS_VALUE ? NaN : static_cast<double>(frame->pts) * av_q2d(tb);
                queued = queue_picture(frame.get(), pts, duration, FramePacketPos(frame.get()),
                                       viddec->pkt_serial);
                av_frame_unref(frame.get());
                if (FVideo.queue->Serial() != viddec->pkt_serial) {
                    break;
                }
            }
            if (queued < 0) {
                break;
            }
        }
    } catch (const std::exception& e) {
        // The picture stops updating; audio continues. The text reaches the player's log.
        DoLog(AV_LOG_ERROR, e.what());
    }
    // The graph is freed whenever the thread leaves, whether by ending, by error or by abort.
    video_graph.reset();
    filt_src = filt_out = nullptr;
}

// Returns 0 across a serial change. For example, pts 1.00 and 1.04 give 0.04. A NaN, non-positive
// or overlong difference falls back to the picture's own duration.
double TAVPlayer::vp_duration(TVideoFrame* vp, TVideoFrame* nextvp) const {
    if (vp->serial != nextvp->serial) {
        return 0;
    }
    const double duration = nextvp->pts - vp->pts;
    if (std::isnan(duration) || duration <= 0 || duration > FSync.max_frame_duration) {
        return vp->duration;
    }
    return duration;
}

// Flush requests are served even while paused, so a video thread waiting in FlushVideoQueue is
// never stuck. The loop polls every 5 ms, or every 20 ms for audio only.
void TAVPlayer::RefreshLoop() {
    while (!FAbortRequest) {
        if (pictq) {
            ServeFlushRequest();
        }
        if (!FPaused) {
            video_refresh();
        }
        const bool audioOnly = FAudio.number >= 0 && FVideo.number < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(audioOnly ? 20 : 5));
    }
}

// Presents at most one picture per call. Pictures of old serials are skipped, and the start gate
// and stepping can hold the head. A picture is shown once the wall time reaches frame_timer plus
// the synced delay. For example, with the timer at 10.00, a delay of 0.04 and a time of 10.05, the
// picture is shown and the timer becomes 10.04.
void TAVPlayer::video_refresh() {
    if (!FPaused && FSync.get_master_sync_type() == AV_SYNC_EXTERNAL_CLOCK && FIsRealTime) {
        FSync.check_external_clock_speed(FVideo.queue->NbPackets(), FAudio.queue->NbPackets());
    }
    if (FVideo.number < 0) {
        return;
    }
    while (pictq->nb_remaining() > 0) {
        TVideoFrame* lastvp = pictq->peek_last();
        TVideoFrame* vp = pictq->peek();
        if (vp->serial != FVideo.queue->Serial()) {
            pictq->next();
            continue;
        }
        if (lastvp->serial != vp->serial) {
            frame_timer = TClock::Now();
        }
        if (FPaused) {
            break;
        }
        if (FirstPictureWaits(vp)) {
            return;
        }
        if (StepHoldsPictures()) {
            return;
        }
        const double last_duration = vp_duration(lastvp, vp);
        const double delay = FSync.compute_target_delay(last_duration);
        const double time = TClock::Now();
        if (time < frame_timer + delay) {
            return; // not due yet: nothing presented this turn
        }
        frame_timer = frame_timer + delay;
        // A timer more than 0.1 s behind snaps to now, so a stall does not force a burst of
        // catch-up pictures.
        if (delay > 0 && time - frame_timer > 0.1) {
            frame_timer = time;
        }
        {
            std::lock_guard<std::mutex> lock(pictq->Mutex());
            if (!std::isnan(vp->pts)) {
                FSync.update_video_pts(vp->pts, vp->serial);
            }
        }
        if (pictq->nb_remaining() > 1) {
            TVideoFrame* nextvp = pictq->peek_next();
            const double duration = FSync.ToWall(vp_duration(vp, nextvp));
            // A picture is dropped when the next one is already due, but not while stepping.
            if (FStep == 0 && FFrameDrop && time > frame_timer + duration) {
                vp->bmp.reset();
                vp->viewbmp.reset();
                pictq->next();
                ++FPicturesDropped;
                continue;
            }
        }
        ExpireSubtitles();
        pictq->next();
        // The step records when its picture appeared; when CheckStep(true) returns true, playback
        // pauses.
        if (FStep && !FPaused) {
            FStepPictureShownAt = TClock::Now();
            if (CheckStep(true)) {
                stream_toggle_pause();
            }
        }
        break;
    }
    // This repeats for the last shown picture, but DrawImage clears its bmp, so video_display
    // draws nothing again.
    if (pictq->RIndexShown()) {
        video_display();
    }
}

// Applies only to a sound step. It holds further pictures for up to 0.5 s after the step's picture
// appears, then lets CheckStep(false) decide whether to pause.
bool TAVPlayer::StepHoldsPictures() {
    if (FStep != kStepSound) {
        return false;
    }
    // The step's picture is on show and its sound has not come yet (a starved mixer): the next picture
    // waits, or a step would show two. Sound that does not come at all (its stream ended) ends the step.
    constexpr double kSoundWait = 0.5;
    if (TClock::Now() - FStepPictureShownAt < kSoundWait) {
        return true;
    }
    if (CheckStep(false)) {
        stream_toggle_pause();
    }
    return true;
}

// Runs on the refresh thread: subtitles are composed here and the drawing is queued to the main
// thread.
void TAVPlayer::video_display() {
    FCurrentVP = pictq->peek_last();
    if (!FCurrentVP->bmp || FAbortRequest) {
        return;
    }
    DisplaySubtitle(FCurrentVP);
    FMainCalls.Run([this] { DrawImage(); });
}

// Copies width × 4 bytes per row, so it suits only 4-byte pixels; DrawImage calls it only for BGRA
// pictures. Rows are copied one by one because linesize may exceed that width.
void TAVPlayer::SaveBitmap(AVFrame* picture, const std::string& file) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(picture->width, picture->height);
    for (int y = 0; y < picture->height; ++y) {
        std::memcpy(bitmap.ScanLine(y),
                    picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                    static_cast<std::size_t>(picture->width) * 4);
    }
    bitmap.SaveToFile(file);
}

void TAVPlayer::DrawImage() {
    if (FAbortRequest || !FCurrentVP) {
        return;
    }
    AVFrame* picture = FCurrentVP->bmp.get();
    if (picture) {
        std::string snapshot;
        {
            std::lock_guard<std::mutex> lock(FTextLock);
            // A snapshot request is taken, and emptied, only when a BGRA picture comes; otherwise
            // it waits for a later one.
            if (!FSaveBitmap.empty() && picture->format == AV_PIX_FMT_BGRA) {
                snapshot.swap(FSaveBitmap);
            }
        }
        if (!snapshot.empty()) {
            try {
                SaveBitmap(picture, snapshot);
            } catch (const std::exception& e) {
                DoLog(AV_LOG_ERROR, e.what());
            }
        }
        // A handler or a view may close, reopen or free the player: after each call, check first.
        const std::shared_ptr<bool> alive = FAlive;
        const unsigned generation = FGeneration;
        const auto closed = [&] { return !*alive || generation != FGeneration || FAbortRequest; };
        DoVideoDisplay(picture);
        if (closed()) {
            return;
        }
        std::vector<IAVView*> views;
        {
            std::lock_guard<std::mutex> lock(FViewMutex);
            views = FViewList;
        }
        for (IAVView* view : views) {
            if (FCurrentVP->bmp) {
                // The views show the picture with the subtitles drawn for them, when there are any.
                view->DoVideoDisplay(FCurrentVP->viewbmp ? FCurrentVP->viewbmp.get() : FCurrentVP->bmp.get());
                if (closed()) {
                    return;
                }
            }
        }
        // Releasing both pictures keeps this picture from being drawn twice.
        FCurrentVP->viewbmp.reset();
        FCurrentVP->bmp.reset();
    }
    // The first picture of a frame-exact seek's position ends the seek.
    const int finishSerial = FSeekFinishSerial;
    // exchange lets only one caller see the serial, so OnSeekFinished fires once.
    const bool seekFinished = finishSerial >= 0 && FCurrentVP->serial == finishSerial &&
                              FSeekFinishSerial.exchange(-1) == finishSerial;
    if (FFrameNumber == 0) {
        FFPSTime = wallSeconds();
    }
    ++FFrameNumber;
    // For example, 50 frames over 2.7 s: floor gives 2, so the rate is 25 fps. Under 1 s the
    // divisor is 1.
    const double seconds = std::max(1.0, std::floor(wallSeconds() - FFPSTime));
    FFps = FFrameNumber / seconds;
    if (seekFinished) {
        const TNotifyEvent handler = OnSeekFinished; // the last thing done here: it may free the player
        if (handler) {
            handler(this);
        }
    }
}

// The handler is copied first, because the call may replace it or free the player.
void TAVPlayer::DoVideoDisplay(AVFrame* frame) {
    const TAVVideoDisplayEvent handler = OnVideoDisplay; // the handler may replace it or free the player
    if (handler) {
        handler(this, frame);
    }
}

} // namespace quorvex
