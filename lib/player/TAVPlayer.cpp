/*
 * The player's core lifecycle. The constructor loads SDL, allocates the frames the engine reuses
 * and starts a keep-awake timer and a state timer. OpenMovie copies the properties into FSettings,
 * then runs Stream_Open either on the caller's thread or on an open thread. Stream_Open opens the
 * input, picks streams, starts a decoder per kind, and finally starts the refresh and read
 * threads. Play, Pause, the steps and seeks only change atomic flags and clocks that the engine
 * threads read. CloseMovie raises FAbortRequest, joins the open, read and refresh threads in that
 * order, then ReleaseMovie frees everything and ResetMovieState restores the pre-open values.
 */
#include "player/TAVPlayer.h"
#include "player/TPlayerThread.h"

#include "binding/EntryPoints.h"
#include "binding/OpenMediaInput.h"
#include "binding/TThreadMap.h"
#include "player/FFCompat.h"
#include "player/IAVView.h"
#include "player/SDLEntryPoints.h"
#include "player/SDLLib.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TPlayerLogger.h"
#include "player/TReadCondition.h"
#include "player/TTempoStage.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/MainThread.h"
#include "platform/TThread.h"
#include "platform/TTimer.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <limits>

namespace quorvex {

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Deleter for FEofPkt's unique_ptr. A null packet is ignored.
void freeEofPkt(AVPacket* pkt) {
    if (pkt) {
        pkt->data = nullptr; // the marker is not a real buffer
        av_packet_free(&pkt);
    }
}

} // namespace

// In the designer only the logger is made. Everything below (SDL, frames, timers, device list)
// exists only at run time.
TAVPlayer::TAVPlayer(TComponent* owner)
    : TComponent(owner), StartTime(AV_NOPTS_VALUE), EndTime(AV_NOPTS_VALUE), FEofPkt(nullptr, freeEofPkt) {
    FLogger = std::make_shared<TPlayerLogger>(this);
    if (IsDesigning()) {
        return;
    }
    LoadSDLLibs();
    sw_frame.reset(av_frame_alloc());
    FEofPkt.reset(av_packet_alloc());
    FTempo = std::make_unique<TTempoStage>();
    FTempoOut.reset(av_frame_alloc());
    FExactHeld.reset(av_frame_alloc());
    // One check covers all four allocations, so a partly built player throws before any timer is
    // created.
    if (!sw_frame || !FEofPkt || !FTempoOut || !FExactHeld) {
        throw Exception("Out of memory");
    }
    // The end-of-play marker that every packet queue is given in Stream_Open.
    FEofPkt->data = reinterpret_cast<std::uint8_t*>(PKTEOF);
    FTimer = new TTimer(this);
    // Every 30 s the keep-awake timer renews the screen-saver inhibition through
    // UpdateKeepAwake(true).
    FTimer->SetInterval(30000);
    FTimer->OnTimer = [this](TObject*) { OnKeepAwakeTimer(); };
    FTimer->SetEnabled(true);
    FStateTimer = new TTimer(this);
    // Stays off until OpenMovie enables it, and ResetMovieState turns it off again. At 50 ms it
    // polls for the end of play and the pause state.
    FStateTimer->SetEnabled(false);
    FStateTimer->SetInterval(50);
    FStateTimer->OnTimer = [this](TObject*) { OnStateTimer(); };
    // The SDL entry points are tested before use, so a missing function leaves the device list
    // empty. A null name is stored as "" so positions still follow SDL's device indices.
    if (SDL_GetNumAudioDevices && SDL_GetAudioDeviceName) {
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            FAudioDevices.emplace_back(name ? name : "");
        }
    }
}

// Clearing FAlive first lets a running OnStateTimer see that its handler destroyed the player.
// Close failures are swallowed because a destructor must not throw.
TAVPlayer::~TAVPlayer() {
    *FAlive = false;
    if (!IsDesigning()) {
        try {
            CloseMovie();
        } catch (...) {
        }
    }
    // Drops events still queued for this player, so none reaches it after destruction.
    TThread::RemoveQueuedEvents(this);
    FLogger->Detach();
    std::lock_guard<std::mutex> lock(FViewMutex);
    FViewList.clear();
}

// ---------------------------------------------------------------------------------------------------
// Logging

void TAVPlayer::DoLog(int level, const std::string& text) {
    // FFmpeg levels are more severe the lower they are, so error, fatal and panic messages become
    // LastErrorMessage.
    if (level <= AV_LOG_ERROR) {
        std::lock_guard<std::mutex> lock(FTextLock);
        FLastErrorMessage = text;
    }
    if (OnLog) {
        OnLog(this, level, text);
    }
}

int TAVPlayer::GetLogLevel() const {
    return quorvex::GetLogLevel(FLogLevel.load());
}

std::string TAVPlayer::LastErrorMessage() const {
    std::lock_guard<std::mutex> lock(FTextLock);
    return FLastErrorMessage;
}

// Only a started thread has an ID to map to this player's logger. ThreadMap.Add throws for an ID
// already present, and that is ignored.
void TAVPlayer::RegisterThread(TThread* thread) {
    if (thread && thread->Started()) {
        try {
            ThreadMap.Add(thread->ThreadID(), FLogger);
        } catch (const Exception&) {
            // already registered
        }
    }
}

void TAVPlayer::RegisterCurrentThread() {
    try {
        ThreadMap.Add(CurrentThreadId(), FLogger);
    } catch (const Exception&) {
    }
}

void TAVPlayer::UnregisterCurrentThread() {
    ThreadMap.Remove(CurrentThreadId());
}

// ---------------------------------------------------------------------------------------------------
// Properties

void TAVPlayer::SetVideoFilters(const std::string& value) {
    std::lock_guard<std::mutex> lock(FTextLock);
    // The changed flag is raised only for a different text, so setting the same filters again does
    // not trigger a rebuild.
    if (value != FVideoFilters) {
        FVideoFilters = value;
        FVideoFiltersChanged = true;
    }
}

void TAVPlayer::SetAudioFilters(const std::string& value) {
    std::lock_guard<std::mutex> lock(FTextLock);
    if (value != FAudioFilters) {
        FAudioFilters = value;
        FAudioFiltersChanged = true;
    }
}

void TAVPlayer::SetVolume(double value) {
    // NaN is tested explicitly because every comparison with NaN is false. Example: 1.5 gives 1,
    // -0.2 gives 0.
    if (std::isnan(value) || value > 1.0) {
        value = 1.0;
    } else if (value < 0) {
        value = 0;
    }
    FVolume = value;
}

void TAVPlayer::SetPlaybackRate(double value) {
    // Written as a negated range so NaN fails both comparisons and throws. Example: 5.0 throws,
    // 2.0 is passed to FSync.
    if (!(value >= MinPlaybackRate && value <= MaxPlaybackRate)) {
        char text[96];
        std::snprintf(text, sizeof text, "Invalid Playback Rate: %g (from %g to %g)", value, MinPlaybackRate,
                      MaxPlaybackRate);
        throw Exception(text);
    }
    FSync.SetRate(value);
}

void TAVPlayer::SetAudioChannel(TAVAudioChannel value) {
    FAudioChannel = value;
    UpdateChannelLayout();
}

// A size set by the video filter output wins over the stream's coded size. Without a selected
// video stream the result is 0.
int TAVPlayer::VideoWidth() const {
    if (FVideo.number < 0) {
        return 0;
    }
    if (FFilterWidth > 0) {
        return FFilterWidth;
    }
    const AVStream* st = FVideo.stream.load();
    return st ? st->codecpar->width : 0;
}

int TAVPlayer::VideoHeight() const {
    if (FVideo.number < 0) {
        return 0;
    }
    if (FFilterHeight > 0) {
        return FFilterHeight;
    }
    const AVStream* st = FVideo.stream.load();
    return st ? st->codecpar->height : 0;
}

void TAVPlayer::RegisterView(IAVView* AView) {
    if (!AView) {
        return;
    }
    // The size is read before taking FViewMutex. A view registered before any picture size is
    // known gets no SetViewSize here.
    const int w = VideoWidth();
    const int h = VideoHeight();
    {
        std::lock_guard<std::mutex> lock(FViewMutex);
        FViewList.push_back(AView);
    }
    if (w > 0 && h > 0) {
        AView->SetViewSize(RoundTo16(w), h);
    }
}

void TAVPlayer::UnRegisterView(IAVView* AView) {
    std::lock_guard<std::mutex> lock(FViewMutex);
    FViewList.erase(std::remove(FViewList.begin(), FViewList.end(), AView), FViewList.end());
}

// Only records the path under FTextLock; the picture-presenting code picks it up.
void TAVPlayer::SaveSnapShot(const std::string& AFile) {
    std::lock_guard<std::mutex> lock(FTextLock);
    FSaveBitmap = AFile;
}

// ---------------------------------------------------------------------------------------------------
// Opening

void TAVPlayer::OpenMovie(const std::string& AMovie, bool Paused, bool Block) {
    if (IsDesigning()) {
        return;
    }
    // The previous movie is fully stopped first. FGeneration is incremented only after that, so an
    // OnPlaybackFinished handler that reopens is detected by OnStateTimer.
    CloseMovie();
    ++FGeneration;
    FClosed = false;
    FOpened = true;
    FAbortRequest = false;
    TakeSettings(AMovie, Paused, Block);
    // Cleared for the open itself; an initially paused open pauses later, in OpenMovieInternal or
    // below.
    FPaused = false;
    FStep = 0;
    FPlaybackFinished = false;
    {
        std::lock_guard<std::mutex> lock(FTextLock);
        FLastErrorMessage.clear();
    }
    if (Block) {
        OpenMovieInternal();
    } else {
        FOpenThread = std::make_unique<TPlayerThread>(this, &TAVPlayer::OpenMovieInternal);
        FOpenThread->Start();
    }
    FStateTimer->SetEnabled(true);
    if (!Block) {
        // A blocking open has paused (and stepped to the first picture) by itself.
        FPaused = Paused;
    }
}

// The snapshot that engine threads read instead of the live properties. InputFormat and
// VideoDecoderName are trimmed, and options are copied as name/value pairs in list order.
void TAVPlayer::TakeSettings(const std::string& movie, bool paused, bool block) {
    TMovieSettings settings;
    settings.Movie = movie;
    settings.InitPaused = paused;
    settings.BlockOpen = block;
    settings.InputFormat = Trim(InputFormat);
    settings.VideoDecoderName = Trim(VideoDecoderName);
    for (int i = 0; i < FOptions.Count(); ++i) {
        settings.Options.emplace_back(FOptions.Names(i), FOptions.ValueFromIndex(i));
    }
    settings.ThreadCount = ThreadCount;
    settings.HardwareAccelerated = HardwareAccelerated;
    settings.Timeout = Timeout;
    settings.StartTime = StartTime;
    settings.EndTime = EndTime;
    settings.AudioDevice = AudioDevice;
    FSettings = std::move(settings);
}

// Runs on the open thread or the caller. For a paused open it pauses before OnStart and steps once
// afterwards. StepForward unpauses until one picture (and its sound) has come, so the first
// picture is shown and playback stops again.
void TAVPlayer::OpenMovieInternal() {
    RegisterCurrentThread();
    try {
        Stream_Open();
        if (FSettings.InitPaused) {
            Pause();
        }
        if (!FAbortRequest) {
            // OnStart runs on the main thread through FMainCalls. It is skipped when CloseMovie
            // has already requested an abort.
            FMainCalls.Run([this] {
                const TNotifyEvent handler = OnStart; // the handler may replace it or free the player
                if (handler) {
                    handler(this);
                }
            });
        }
        UnregisterCurrentThread();
        if (FSettings.InitPaused) {
            StepForward();
        }
    } catch (const std::exception& e) {
        UnregisterCurrentThread();
        // The blocking path closes here, on the caller's thread, and reports through the
        // exception. Otherwise the reason is stored and sent through OnConnectionError.
        if (FSettings.BlockOpen) {
            const std::string text =
                "Failed to open the file:" + std::string(e.what()) + " " + LastErrorMessage();
            CloseMovie();
            throw Exception(text);
        }
        std::string message = e.what();
        if (Trim(message).empty()) {
            message = "Failed to open the video";
        }
        {
            std::lock_guard<std::mutex> lock(FTextLock);
            FLastErrorMessage = message;
        }
        if (!FAbortRequest) {
            FMainCalls.Run([this, message] {
                const TAVErrorEvent handler = OnConnectionError; // the handler may free the player
                if (handler) {
                    handler(this, message);
                }
            });
        }
    }
}

// FFmpeg polls this during blocking I/O, and a return of 1 makes the operation fail. FReadTime is
// nonzero only while a read is being timed. Example: with Timeout 30, a read pending for more than
// 30,000,000 µs sets FTimeouted and aborts.
int TAVPlayer::decode_interrupt_cb(void* ctx) noexcept {
    auto* player = static_cast<TAVPlayer*>(ctx);
    std::lock_guard<std::mutex> lock(InterruptLock());
    if (player->FAbortRequest) {
        return 1;
    }
    const std::int64_t readTime = player->FReadTime;
    if (readTime != 0 &&
        av_gettime_relative() - readTime > static_cast<std::int64_t>(player->FSettings.Timeout) * 1000000) {
        player->FTimeouted = true;
        return 1;
    }
    return 0;
}

void TAVPlayer::Stream_Open() {
    // Ring sizes per kind, and whether the last frame is kept for showing again (subtitles are not).
    constexpr struct {
        int size;
        bool keepLast;
    } rings[] = {{4, true}, {9, true}, {16, false}};
    for (TStreamKind kind : AllStreamKinds) {
        TStreamSlot& slot = FSlots[kind];
        // Fresh queues and rings for every kind, each ring bound to its kind's queue.
        slot.queue = std::make_unique<TAVPacketQueue>(FEofPkt.get());
        slot.ring = std::make_unique<TFrameQueue>(slot.queue.get(), rings[kind].size, rings[kind].keepLast);
    }

    FContext.reset(init_ffmpeg_context());
    if (!FContext) {
        throw Exception("Out of memory");
    }
    // An option the engine context does not know stops the open before any I/O.
    for (const auto& [name, value] : FSettings.Options) {
        if (opt_default(FContext.get(), nullptr, name.c_str(), value.c_str()) != 0) {
            throw Exception("Option not found");
        }
    }
    TMediaInputRequest request;
    request.Url = FSettings.Movie;
    request.Format = FSettings.InputFormat;
    request.Interrupt = AVIOInterruptCB{decode_interrupt_cb, this};
    const std::string& decoderName = FSettings.VideoDecoderName;
    if (!decoderName.empty()) {
        request.VideoDecoder = avcodec_find_decoder_by_name(decoderName.c_str());
        if (!request.VideoDecoder) {
            throw Exception("Can not find video decoder " + decoderName);
        }
    }
    // Arms the timeout for the open. FReadTime is reset to 0 on both paths so later reads are not
    // measured from the open.
    FReadTime = av_gettime_relative();
    TMediaInput opened;
    try {
        opened = OpenMediaInput(request, &FContext->format_opts);
    } catch (...) {
        FReadTime = 0;
        throw;
    }
    FReadTime = 0;
    FIc = std::move(opened.Input);
    if (!FIc) {
        // The FFmpeg reason is logged separately. The movie name is cut to 1000 chars so the
        // message fits text.
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened.Error, reason, sizeof reason);
        DoLog(AV_LOG_ERROR, reason); // the cause, for OnLog and LastErrorMessage
        char text[1100];
        std::snprintf(text, sizeof text, "Can not open file %s with error!",
                      FSettings.Movie.substr(0, 1000).c_str());
        throw Exception(text);
    }
    // Any entry still left in format_opts was not taken by the demuxer; the first one is reported
    // by its key.
    if (const AVDictionaryEntry* t = av_dict_get(FContext->format_opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        throw Exception("Option " + std::string(t->key) + " not found!");
    }
    const int ret = FindStreamInfo(FIc.get(), FContext.get());
    if (ret < 0) {
        return; // opened without streams: OnStart fires, Playing stays false
    }
    if (FIc->pb) {
        FIc->pb->eof_reached = 0;
    }
    FSync.max_frame_duration = 10.0;
    // StartTime counts from the input's own start. Example: StartTime 5,000,000 and start_time
    // 1,400,000 seek to 6,400,000 µs.
    if (FSettings.StartTime != AV_NOPTS_VALUE) {
        std::int64_t timestamp = FSettings.StartTime;
        if (FIc->start_time != AV_NOPTS_VALUE) {
            timestamp += FIc->start_time;
        }
        avformat_seek_file(FIc.get(), -1, INT64_MIN, timestamp, INT64_MAX, 0);
    }
    const std::string demuxer = FIc->iformat ? FIc->iformat->name : "";
    // Live sources are the rtp, rtsp and sdp demuxers, or rtp:/udp: URLs read through an I/O
    // context.
    FIsRealTime =
        demuxer == "rtp" || demuxer == "rtsp" || demuxer == "sdp" ||
        (FIc->pb && (startsWithNoCase(FSettings.Movie, "rtp:") || startsWithNoCase(FSettings.Movie, "udp:")));
    FTimeouted = false;
    continue_read_thread = std::make_unique<TReadCondition>();

    int videoIndex = -1;
    int audioIndex = -1;
    if (!FDisableVideo) {
        videoIndex = av_find_best_stream(FIc.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex < 0) {
            videoIndex = -1;
        }
    }
    if (!FDisableAudio) {
        // The audio pick is related to the chosen video stream. The subtitle pick is related to
        // audio, or to video when there is no audio.
        audioIndex = av_find_best_stream(FIc.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
        if (audioIndex < 0) {
            audioIndex = -1;
        }
    }
    int subtitleIndex = -1;
    if (!FDisableSubtitle && !FDisableVideo) {
        subtitleIndex = av_find_best_stream(FIc.get(), AVMEDIA_TYPE_SUBTITLE, -1,
                                            audioIndex >= 0 ? audioIndex : videoIndex, nullptr, 0);
        if (subtitleIndex < 0) {
            subtitleIndex = -1;
        }
    }
    if (videoIndex < 0 && audioIndex < 0) {
        DoLog(AV_LOG_ERROR, "No audio or video stream");
        throw Exception("Could not open codecs");
    }
    BuildStreamLists(videoIndex, audioIndex, subtitleIndex);
    // Subtitles are drawn on pictures, so without video none is selected, even after the lists are
    // built.
    if (videoIndex < 0) {
        subtitleIndex = -1;
        FSubtitle.index = -1;
    }
    const int numbers[] = {videoIndex, audioIndex, subtitleIndex};
    for (TStreamKind kind : AllStreamKinds) {
        FSlots[kind].number = numbers[kind];
    }
    FSync.HasVideo = false;
    FSync.HasAudio = false;
    for (TStreamKind kind : AllStreamKinds) {
        // A stream whose decoder fails is dropped from its list rather than failing the open; the
        // check below catches the case where nothing is left.
        if (numbers[kind] >= 0 && !InitStream(kind)) {
            DisableCurrStream(kind);
        }
    }
    if (FVideo.number < 0 && FAudio.number < 0) {
        // Nothing left to play: the open fails with the reason rather than playing nothing for ever.
        const std::string reason = LastErrorMessage();
        throw Exception(reason.empty() ? "Could not open codecs" : "Could not open codecs: " + reason);
    }
    UpdateMetaDatas();
    UpdateIcyMeta(true);
    FSync.HasVideo = FVideo.number >= 0;
    FSync.HasAudio = FAudio.number >= 0;
    // The video and audio clocks follow their queues' serials. The external clock has none.
    FSync.vidclk.init_clock(FVideo.queue->SerialPtr());
    FSync.audclk.init_clock(FAudio.queue->SerialPtr());
    FSync.extclk.init_clock(nullptr);
    FSync.ApplyRate();
    // Checked before any engine thread starts, so an abort during the open leaves nothing running.
    if (FAbortRequest) {
        throw Exception("Open aborted");
    }
    ArmStartGate();
    // Before the read thread starts: its range check (EndTime) measures each packet against the duration.
    const std::int64_t rangeStart = FSettings.StartTime != AV_NOPTS_VALUE ? FSettings.StartTime : 0;
    std::int64_t rangeEnd = FSettings.EndTime;
    if (rangeEnd == AV_NOPTS_VALUE) {
        rangeEnd = FIc->duration;
    }
    FInfinite = FIc->duration == AV_NOPTS_VALUE;
    // Example: StartTime 10 s and EndTime 70 s give Duration 60.
    FDuration = static_cast<double>(rangeEnd - rangeStart) / 1000000.0;
    FRefreshThread = std::make_unique<TPlayerThread>(this, &TAVPlayer::RefreshLoop);
    FReadThread = std::make_unique<TPlayerThread>(this, &TAVPlayer::ReadLoop);
    // Set before the threads start so Playing() is true as they run. Threads are registered after
    // Start because only a started thread has an ID.
    FEngineExists = true;
    FRefreshThread->Start();
    FReadThread->Start();
    RegisterThread(FRefreshThread.get());
    RegisterThread(FReadThread.get());
}

// ---------------------------------------------------------------------------------------------------
// Control

void TAVPlayer::Play() {
    if (FPaused) {
        stream_toggle_pause();
    }
    // Also while a step runs (the player unpaused for it, e.g. to show a paused seek's target): Play means
    // play on, and the step's end must not pause again.
    FStep = 0;
}

// Pausing also cancels a step in progress. Pausing while already paused changes nothing.
void TAVPlayer::Pause() {
    if (!FPaused) {
        stream_toggle_pause();
        FStep = 0;
    }
}

// Step bits are set only for the parts this movie has. Example: video and audio give 3, video only
// gives 2. CheckStep clears them as they arrive.
void TAVPlayer::StepForward() {
    if (FPaused) {
        stream_toggle_pause();
    }
    int step = 0;
    if (FSync.HasVideo) {
        step |= kStepPicture;
    }
    if (FSync.HasAudio) {
        step |= kStepSound;
    }
    FStep = step;
}

// On resume, frame_timer moves forward by the time spent paused, so the refresh thread does not
// count the pause as lateness. Example: video clock last updated at 100.0, resumed at 102.5, so
// frame_timer += 2.5.
void TAVPlayer::stream_toggle_pause() {
    if (FPaused) {
        const double now = TClock::Now();
        frame_timer = frame_timer + now - FSync.vidclk.LastUpdated();
        if (FReadPauseReturn != AVERROR(ENOSYS)) {
            FSync.vidclk.SetPaused(false);
        }
        // Re-setting a clock to its own value restamps its update time at now, so it continues
        // from where it stood.
        FSync.vidclk.set_clock(FSync.vidclk.get_clock(), FSync.vidclk.Serial());
    }
    FSync.extclk.set_clock(FSync.extclk.get_clock(), FSync.extclk.Serial());
    const bool paused = !FPaused;
    FPaused = paused;
    FSync.audclk.SetPaused(paused);
    FSync.vidclk.SetPaused(paused);
    FSync.extclk.SetPaused(paused);
}

void TAVPlayer::StepBackward() {
    const AVStream* st = FVideo.number >= 0 ? FVideo.stream.load() : nullptr;
    if (!FEngineExists || !FIc || !st || FSeekReq) {
        return;
    }
    if (!FPaused) {
        Pause();
    }
    // NaN until a picture has been shown, and then nothing is done.
    const double shown = FSync.vidclk.Pts();
    if (std::isnan(shown)) {
        return;
    }
    double first = 0;
    // The video stream's start, in seconds, with the container start as the fallback.
    if (st->start_time != AV_NOPTS_VALUE) {
        first = static_cast<double>(st->start_time) * av_q2d(st->time_base);
    } else if (FIc->start_time != AV_NOPTS_VALUE) {
        first = static_cast<double>(FIc->start_time) / 1000000.0;
    }
    // A millisecond before the picture on show lies inside the picture before it.
    constexpr double margin = 0.001;
    if (shown - margin <= first) {
        return; // the first picture
    }
    // A frame-exact backward seek. Example: shown 12.040 gives target 12,039,000 µs with rel
    // -1000.
    stream_seek(static_cast<std::int64_t>(std::llround((shown - margin) * 1000000.0)), -1000, true);
}

// fetch_and clears this part atomically, and only the call that leaves no other bit set ends the
// step. Example: FStep 3, the video call sees 3 and returns false; the sound call then sees 1 and
// returns true. Without audio, FStep 2 and part 3 give true on the first picture.
bool TAVPlayer::CheckStep(bool video) {
    if (!FSync.HasVideo) {
        return false; // a step is one picture: without pictures it never ends, and playback goes on
    }
    int part = video ? kStepPicture : kStepSound;
    if (!FSync.HasAudio) {
        part |= kStepSound; // nothing to wait for on the sound's side
    }
    const int before = FStep.fetch_and(~part);
    return before != 0 && (before & ~part) == 0;
}

// Master clock minus the start, in seconds, clamped to [0, Duration]. A negative Duration means no
// upper limit. Example: start 2,000,000 µs and clock 7.5 give 5.5.
double TAVPlayer::Position() const {
    if (!FEngineExists) {
        return 0;
    }
    std::int64_t start = 0;
    if (FSettings.StartTime != AV_NOPTS_VALUE) {
        start = FSettings.StartTime;
    } else if (FIc && FIc->start_time != AV_NOPTS_VALUE) {
        start = FIc->start_time;
    }
    double limit = FDuration;
    if (limit < 0) {
        limit = DBL_MAX;
    }
    double c = FSync.get_master_clock();
    if (std::isnan(c)) {
        c = 0;
    }
    return std::max(0.0, std::min(limit, c - static_cast<double>(start) / 1000000.0));
}

void TAVPlayer::SetPosition(double x) {
    SeekToPosition(x, TSeekLanding::AsSeekMode);
}

void TAVPlayer::SeekToPosition(double x, TSeekLanding landing) {
    if (!FEngineExists || !FIc) {
        return;
    }
    // The current position is at least the container's start time, so rel is measured from a
    // reachable point.
    double cur = Position();
    if (FIc->start_time != AV_NOPTS_VALUE && static_cast<double>(FIc->start_time) / 1000000.0 > cur) {
        cur = static_cast<double>(FIc->start_time) / 1000000.0;
    }
    std::int64_t base = 0;
    if (FSettings.StartTime != AV_NOPTS_VALUE) {
        base = FSettings.StartTime;
    } else if (FIc->start_time != AV_NOPTS_VALUE) {
        base = FIc->start_time;
    }
    if (std::isnan(x)) {
        return;
    }
    // Microseconds of a time in seconds, saturated: a position from outside (or a hostile start time) never
    // overflows the conversion.
    const auto micros = [](double seconds) {
        constexpr double limit = 9.0e18;
        return static_cast<std::int64_t>(std::clamp(seconds * 1000000.0, -limit, limit));
    };
    const double b = static_cast<double>(base) / 1000000.0;
    const auto target = micros(b + x);
    // Example: base 2 s, x 10, cur 4 give target 12,000,000 and rel 6,000,000 (forward).
    const auto rel = micros((b + x) - (b + cur));
    stream_seek(target, rel, landing == TSeekLanding::OnTarget);
}

void TAVPlayer::stream_seek(std::int64_t pos, std::int64_t rel, bool exact) {
    // A request made while one is pending is dropped. FSeekReq is stored last, so the read thread
    // sees pos, rel and exact already written. Signal wakes the read thread if it is waiting.
    if (!FSeekReq) {
        FSeekPos = pos;
        FSeekRel = rel;
        FSeekExact = exact;
        FSeekReq = true;
        if (continue_read_thread) {
            continue_read_thread->Signal();
        }
    }
}

void TAVPlayer::DoPlaybackFinished() {
    FStartPicturesPending = false; // a movie with fewer pictures than the start wants
    FPlaybackFinished = true;
}

// Each tick fires OnPlaybackFinished only while an engine exists. The handler is copied first
// because it may replace the event.
void TAVPlayer::OnStateTimer() {
    UpdateKeepAwake(false);
    if (FPlaybackFinished && Playing()) {
        FPlaybackFinished = false;
        const TNotifyEvent handler = OnPlaybackFinished;
        if (handler) {
            // The shared flag outlives the player, so destruction inside the handler is detected
            // without touching freed members beyond the check.
            const std::shared_ptr<bool> alive = FAlive;
            const unsigned generation = FGeneration;
            handler(this);
            if (!*alive || generation != FGeneration) {
                return; // the handler closed, reopened or freed the player
            }
        }
        if (Loop) {
            SetPosition(0);
        }
    }
    // Cleared even when nothing plays, so an end flagged by a closed movie does not fire after a
    // later open.
    FPlaybackFinished = false;
}

void TAVPlayer::OnKeepAwakeTimer() {
    UpdateKeepAwake(true);
}

// The static count spans every player in the process. Only a change in this player's wanted state
// moves it, and otherwise SDL is called again only to renew while wanted. Example: two players
// playing give 2; one pausing leaves 1 with the saver still off; both paused give 0, which
// re-enables it.
void TAVPlayer::UpdateKeepAwake(bool renew) {
    static int awakePlayers = 0; // players of the process that inhibit the screen saver; main thread
    const bool wanted = Playing() && !FPaused;
    if (wanted != FKeepingAwake) {
        awakePlayers += wanted ? 1 : -1;
        FKeepingAwake = wanted;
    } else if (!(wanted && renew)) {
        return;
    }
    if (awakePlayers > 0 && SDL_DisableScreenSaver) {
        SDL_DisableScreenSaver();
    } else if (awakePlayers == 0 && SDL_EnableScreenSaver) {
        SDL_EnableScreenSaver();
    }
}

// ---------------------------------------------------------------------------------------------------
// Closing

void TAVPlayer::CloseMovie() {
    // FClosed is set at once, so a re-entrant call during the waits below returns.
    if (IsDesigning() || !FOpened || FClosed) {
        return;
    }
    FClosed = true;
    RegisterCurrentThread();
    FAbortRequest = true;
    FStartPicturesPending = false;
    FSoundWaitsAtStart = false;
    FFirstPictureWaits = false;
    // This close may run inside a call that one of the threads below is waiting for: let them all go.
    FMainCalls.ReleaseAll();
    // The open thread first: once it has ended no other thread can be started for this movie.
    if (FOpenThread) {
        if (FOpenThread->Started()) {
            ThreadMap.Remove(FOpenThread->ThreadID());
        }
        FOpenThread->WaitFor();
        FOpenThread.reset();
    }
    // The read thread is joined before the refresh thread, and each map entry is removed before
    // the wait.
    for (auto* thread : {&FReadThread, &FRefreshThread}) {
        if (*thread) {
            if ((*thread)->Started()) {
                ThreadMap.Remove((*thread)->ThreadID());
            }
            (*thread)->WaitFor();
            thread->reset();
        }
    }
    // The thread is unregistered and keep-awake updated whether or not the release throws.
    try {
        ReleaseMovie();
    } catch (...) {
        UnregisterCurrentThread();
        UpdateKeepAwake(false);
        throw;
    }
    UnregisterCurrentThread();
    UpdateKeepAwake(false);
}

void TAVPlayer::ReleaseMovie() {
    // Every engine thread has ended or is ended here, before what it used is released; the input goes last.
    for (TStreamSlot& slot : FSlots) {
        if (slot.queue) {
            slot.queue->Abort();
        }
    }
    StopDecoder(skVideo);
    // A failure to give the mixer channel back is reported to CloseMovie's caller once all is released.
    std::exception_ptr audioError;
    // The audio decoder is aborted before the mixer channel is closed; the tempo state is reset
    // only once the channel is closed, under the mixer lock.
    if (auddec) {
        auddec->abort(sampq.get());
    }
    try {
        CloseAudio();
    } catch (...) {
        audioError = std::current_exception();
    }
    {
        // The mixer may still run this player's fill routine until the channel is closed.
        std::lock_guard<std::mutex> lock(MixerMutex());
        if (FTempo) {
            FTempo->Reset();
        }
        FTempoSerial = -1;
        FSoundRate = 1.0;
        FTempoFailed = false;
        FSoundWritten.clear();
        FSoundWrittenBytes = 0;
    }
    StopDecoder(skAudio);
    StopDecoder(skSubtitle);
    FlushSubtitleQueue();
    FOverlay.Reset();
    FOverlayStream = -1;
    // Views are told to drop their size only when an engine existed, which is when they could have
    // been given one.
    if (FEngineExists) {
        std::vector<IAVView*> views;
        {
            std::lock_guard<std::mutex> lock(FViewMutex);
            views = FViewList;
        }
        for (IAVView* view : views) {
            view->SetViewSize(0, 0);
        }
    }
    // Each ring goes before its queue, since the ring was built on the queue's pointer.
    for (TStreamSlot& slot : FSlots) {
        slot.ring.reset();
        slot.queue.reset();
    }
    continue_read_thread.reset();
    video_graph.reset();
    agraph.reset();
    FSwrCtx.reset();
    FAudioBuf1.Reset();
    ClearStreamLists();
    FContext.reset();
    FIc.reset();
    ResetMovieState();
    if (audioError) {
        std::rethrow_exception(audioError);
    }
}

// Puts back the values a fresh open expects. The channel layouts are uninitialised to free
// anything they hold, and the state timer is stopped.
void TAVPlayer::ResetMovieState() {
    FSync.HasVideo = false;
    FSync.HasAudio = false;
    filt_src = filt_out = nullptr;
    in_audio_filter = out_audio_filter = nullptr;
    FFilterWidth = 0;
    FFilterHeight = 0;
    FAudioBuf = nullptr;
    FExactVideoSerial = -1;
    FExactAudioSerial = -1;
    FSoundEndSerial = -1;
    FPictureEndSerial = -1;
    FSeekFinishSerial = -1;
    if (FExactHeld) {
        av_frame_unref(FExactHeld.get());
    }
    av_channel_layout_uninit(&audio_src.ch_layout);
    av_channel_layout_uninit(&audio_tgt.ch_layout);
    av_channel_layout_uninit(&audio_filter_src.ch_layout);
    audio_tgt.frame_size = 0;
    FStep = 0;
    FPaused = false;
    FSeekReq = false;
    if (FStateTimer) {
        FStateTimer->SetEnabled(false);
    }
    FAudioBufSize = 0;
    audio_buf_index = 0;
    FFps = 0;
    FFrameNumber = 0;
    // Cleared last, so Playing() stays true until the rest is reset.
    FEngineExists = false;
}

} // namespace quorvex
