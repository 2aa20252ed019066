// The playback component: opens a file or URL, demultiplexes it on a read thread, decodes video and audio
// on their own threads, presents pictures through OnVideoDisplay and the registered views (on the main
// thread) and plays audio through the process-wide SDL2_mixer device, keeping both in sync.
//
// Threads: every public operation is for the main thread (the one that pumps CheckSynchronize). Events
// run on the main thread unless noted. Per open movie the player owns an open thread (non-blocking opens),
// a read thread, a refresh thread and one decoder thread per stream kind; CloseMovie stops them in order
// and keeps running marshalled calls while it waits.
#pragma once

#include "binding/FFPtr.h"
#include "binding/IAVLogger.h"
#include "player/IEndOfPlaySink.h"
#include "player/PlayerTypes.h"
#include "player/SDLLib.h"
#include "player/TMainThreadCalls.h"
#include "player/TMovieSettings.h"
#include "player/TStreamSlot.h"
#include "player/TSubtitleOverlay.h"
#include "player/TAVStreamProperties.h"
#include "player/TAVSync.h"
#include "player/TAtomicRational.h"
#include "platform/Events.h"
#include "platform/TComponent.h"
#include "platform/TStringList.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVInputFormat;
struct AVPacket;
struct AVStream;
struct AVSubtitleRect;
struct SwrContext;
struct TFfmpegContext;

namespace quorvex {

class IAVView;
class TAVPacketQueue;
class TDecoder;
class TFrameQueue;
class TPlayerLogger;
class TReadCondition;
class TTempoStage;
class TThread;
class TTimer;
struct TVideoFrame;

using TAVVideoDisplayEvent = std::function<void(TObject* Sender, AVFrame* AFrame)>;
using TAVSubtitleEvent =
    std::function<void(TObject* Sender, const std::string& text, const std::string& ass)>;

// Audio parameters of a source or of the mixer output.
struct TAudioParams {
    int freq = 0;
    AVChannelLayout ch_layout{};
    int fmt = -1;
    int frame_size = 0;
    int bytes_per_sec = 0;
};

class TAVPlayer : public TComponent, public IEndOfPlaySink {
public:
    // Outside the designer: loads FFmpeg and SDL (their exceptions propagate) and starts the timers.
    explicit TAVPlayer(TComponent* owner);
    ~TAVPlayer() override;

    std::string ClassName() const override { return "TAVPlayer"; }

    // Closes any open movie and opens AMovie. Block: on the caller's thread, failure by exception
    // ("Failed to open the file:" ...); otherwise on the open thread, failure through OnConnectionError.
    // Paused: show the first picture and stay paused.
    void OpenMovie(const std::string& AMovie, bool Paused = false, bool Block = false);
    // Stops and releases everything of the current movie; nothing when nothing is open or already closed.
    void CloseMovie();
    void Play();
    void Pause();
    // Shows one more picture (and audio frame), then pauses again.
    void StepForward();
    // Pauses and shows the picture before the one on show, through a frame-exact seek (OnSeekFinished
    // fires once it is shown). Nothing at the first picture, without video, or while a seek is pending.
    void StepBackward();

    // Seconds since the start, in [0, Duration]. Writing requests a seek (dropped while one is pending).
    double Position() const;
    void SetPosition(double x);
    bool Playing() const { return FEngineExists.load(); }
    bool Paused() const { return FPaused.load(); }

    // Fires from the decoder thread that met the end-of-play marker; the default records it for the
    // state timer, which fires OnPlaybackFinished on the main thread.
    void DoPlaybackFinished() override;

    // Pictures presented, once per picture, before the views; the frame belongs to the player.
    virtual void DoVideoDisplay(AVFrame* frame);

    void RegisterView(IAVView* AView);
    void UnRegisterView(IAVView* AView);
    // The next presented picture is saved to AFile as a 32-bit BMP (while RGBMode is on).
    void SaveSnapShot(const std::string& AFile);

    // Logger hooks (any thread).
    void DoLog(int level, const std::string& text);
    int GetLogLevel() const;
    std::string LastErrorMessage() const;

    // Audio streams beyond these are refused when they are opened (no real recording comes near them).
    static constexpr int MaxAudioSampleRate = 768000;
    static constexpr int MaxAudioChannels = 64;

    // Properties. InputFormat, ThreadCount, HardwareAccelerated, Timeout, VideoDecoderName, AudioDevice,
    // StartTime, EndTime and Options are taken at OpenMovie and apply to the movie it opens.
    std::string InputFormat;
    int ThreadCount = 1;
    const std::string& VideoFilters() const { return FVideoFilters; }
    void SetVideoFilters(const std::string& value);
    const std::string& AudioFilters() const { return FAudioFilters; }
    void SetAudioFilters(const std::string& value);
    bool FrameDrop() const { return FFrameDrop.load(); }
    void SetFrameDrop(bool value) { FFrameDrop = value; }
    double Volume() const { return FVolume.load(); }
    // Above 1 (and NaN) is stored as 1, negative as 0.
    void SetVolume(double value);
    // Playback speed: 1 is normal, from MinPlaybackRate (a quarter) to MaxPlaybackRate (four times). The
    // sound keeps its pitch; pictures follow the clocks, which run at the rate, and late ones are dropped.
    // A change takes effect at once while playing (within about 100 ms, without a seek) and stays for every
    // movie opened later. A value outside the range (or NaN) throws "Invalid Playback Rate" and changes
    // nothing.
    double PlaybackRate() const { return FSync.Rate.load(); }
    void SetPlaybackRate(double value);
    static constexpr double MinPlaybackRate = 0.25;
    static constexpr double MaxPlaybackRate = 4.0;
    TAVLogLevel LogLevel() const { return FLogLevel.load(); }
    void SetLogLevel(TAVLogLevel value) { FLogLevel = value; }
    TStringList& Options() { return FOptions; }
    TAVClock ClockType() const { return FSync.ClockType.load(); }
    void SetClockType(TAVClock value) { FSync.ClockType = value; }
    bool DisableVideo() const { return FDisableVideo.load(); }
    void SetDisableVideo(bool value) { FDisableVideo = value; }
    bool DisableAudio() const { return FDisableAudio.load(); }
    void SetDisableAudio(bool value) { FDisableAudio = value; }
    bool DisableSubtitle() const { return FDisableSubtitle.load(); }
    void SetDisableSubtitle(bool value) { FDisableSubtitle = value; }
    // Text subtitles (through libass) and, in YUV mode, bitmap subtitles drawn on the pictures the views
    // present (OnVideoDisplay keeps getting the pictures without them); on by default. DisableSubtitle set
    // also stops the drawing at once. Takes effect at the next picture.
    bool DrawSubtitles() const { return FDrawSubtitles.load(); }
    void SetDrawSubtitles(bool value) { FDrawSubtitles = value; }
    bool RGBMode() const { return FRGBMode.load(); }
    // Takes effect when the video filter graph is next built.
    void SetRGBMode(bool value) { FRGBMode = value; }
    bool HardwareAccelerated = false;
    bool Loop = false;
    int Timeout = 30;
    std::string VideoDecoderName;
    // Has no effect: the player never reads it. Pictures reach the views as YUV 4:2:0, or BGRA with RGBMode,
    // whatever its value. It stays so that code written for the component's property set still builds.
    bool ForceYv12 = false;
    int AudioDevice = -1;
    TAVAudioChannel AudioChannel() const { return FAudioChannel.load(); }
    void SetAudioChannel(TAVAudioChannel value);
    std::int64_t StartTime;
    std::int64_t EndTime;
    // Read by the read thread at each seek. With smExactFrame, OnSeekFinished fires once the picture at the
    // target is shown (at once for a movie without video).
    std::atomic<TAVSeekMode> SeekMode{smKeyFrame};
    std::atomic<TAVSeekPositionMode> SeekPositionMode{spDefault};
    double Duration() const { return FDuration.load(); }
    void SetDuration(double value) { FDuration = value; }
    bool Infinite() const { return FInfinite.load(); }
    int VideoWidth() const;
    int VideoHeight() const;
    double FPS() const { return FFps; }
    // Sample aspect ratio of the last picture queued for display; 0/1 before the first.
    AVRational SAR() const { return FSAR.load(); }
    std::int64_t AudioCallbackTime() const { return FAudioCallbackTime.load(); }
    int AudioWriteBufSize() const { return audio_write_buf_size.load(); }
    const std::vector<std::string>& AudioDevices() const { return FAudioDevices; }
    bool FilterChanged() const { return FVideoFiltersChanged.load() || FAudioFiltersChanged.load(); }
    // The mixer channel this player plays on, -1 without audio output.
    int MixerChannel() const { return mix_movie_channel.load(); }
    // The selected streams' FFmpeg indices, -1 when none.
    int VideoStreamNumber() const { return FVideo.number.load(); }
    int AudioStreamNumber() const { return FAudio.number.load(); }
    // Pictures dropped as late since the movie was opened (before filtering and before presentation).
    int PicturesDropped() const { return FPicturesDropped.load(); }
    // The synchronisation state (clocks), for diagnostics.
    const TAVSync& Sync() const { return FSync; }

    // Streams of the open input, per kind (TAVPlayerStreams.cpp). Counts and indexes are positions in the
    // kind's list, -1 = none. The setters only store the request (main thread); the read thread carries the
    // switch out between two reads. Video and audio setters throw "Invalid Video Stream Index" / "Invalid
    // Audio Stream Index" before anything changes.
    int VideoStreamCount() const { return StreamCount(skVideo); }
    int AudioStreamCount() const { return StreamCount(skAudio); }
    int SubtitleStreamCount() const { return StreamCount(skSubtitle); }
    int VideoStreamIndex() const { return FVideo.index.load(); }
    void SetVideoStreamIndex(int v) { RequestStream(skVideo, v); }
    int AudioStreamIndex() const { return FAudio.index.load(); }
    void SetAudioStreamIndex(int v) { RequestStream(skAudio, v); }
    int SubtitleStreamIndex() const { return FSubtitle.index.load(); }
    void SetSubtitleStreamIndex(int v) { RequestStream(skSubtitle, v); }
    // Built at open, cleared at close; main thread.
    const TAVStreamPropList& VideoStreamProperties() const { return FVideo.props; }
    const TAVStreamPropList& AudioStreamProperties() const { return FAudio.props; }
    const TAVStreamPropList& SubtitleStreamProperties() const { return FSubtitle.props; }
    // Programs of the open input; 0 / empty when nothing is open.
    int ProgramCount() const;
    std::string ProgramName(int i) const;
    // Selects the streams of program Value; nothing when nothing is open.
    void SetProgramIndex(int Value);
    // key=value lines of the input's and the selected streams' metadata (a copy).
    TStringList Metadatas() const;
    // The open input's protocol context (FFmpeg's URLContext for URL inputs), or null.
    void* GetProtocol() const;
    // Internet radio: the last in-stream title packet and the station's header lines; empty when absent.
    std::string GetShoutcastMeta() const;
    std::string GetShoutcastMetaHeader() const;
    bool IsStreamed() const;
    double VideoFrameRate() const;
    // The selected streams' codec contexts, owned by their decoders; valid until the next switch or close.
    AVCodecContext* VideoCodecCtx() const;
    AVCodecContext* AudioCodecCtx() const { return FAudioCodecCtx.load(); }
    // Subtitles (text fired or bitmap blended) shown at least once since the movie was opened.
    int SubtitlesShown() const { return FSubtitlesShown.load(); }
    // The selected subtitle stream's FFmpeg index, -1 when none.
    int SubtitleStreamNumber() const { return FSubtitle.number.load(); }
    // Fires OnConnectionError with the last error message.
    void DoError();

    // Events.
    TNotifyEvent OnStart;
    TAVErrorEvent OnConnectionError;
    TNotifyEvent OnSeekFinished;
    TNotifyEvent OnPlaybackFinished;
    TAVVideoDisplayEvent OnVideoDisplay;
    // On the thread that logged; not marshalled.
    TAVLogEvent OnLog;
    // On the mixer's audio thread: each piece of decoded audio before volume is applied.
    TAVOnAudioBufferEvent OnAudioBuffer;
    // On the refresh thread.
    TAVSubtitleEvent OnSubtitle;

private:
    // Core (TAVPlayer.cpp).
    // Copies the properties into FSettings; main thread, while no engine thread runs.
    void TakeSettings(const std::string& movie, bool paused, bool block);
    void OpenMovieInternal();
    void Stream_Open();
    // Frees everything of the movie in dependency order, then resets the per-movie state.
    void ReleaseMovie();
    void ResetMovieState();
    void OnStateTimer();
    void OnKeepAwakeTimer();
    // Inhibits the screen saver while a movie plays unpaused and releases it otherwise; renew repeats
    // the inhibition. Main thread.
    void UpdateKeepAwake(bool renew);
    void stream_toggle_pause();
    // The step parts, as bits of FStep.
    static constexpr int kStepSound = 1;
    static constexpr int kStepPicture = 2;
    // Marks the picture's or the sound's part of a step as come; true for the caller that ended the step.
    bool CheckStep(bool video);
    // Refresh thread: true while a step's picture is shown and its sound is still to come.
    bool StepHoldsPictures();
    void stream_seek(std::int64_t pos, std::int64_t rel, bool exact = false);
    // Where a seek lands: as SeekMode says, or on the target whatever SeekMode says (frame-exact).
    enum class TSeekLanding { AsSeekMode, OnTarget };
    // Requests a seek to x seconds since the start, as SetPosition does; main thread, and the read thread
    // when it restarts a switched stream.
    void SeekToPosition(double x, TSeekLanding landing);
    // Fires OnSeekFinished on the main thread (waits for it); read thread.
    void NotifySeekFinished();
    void RegisterThread(TThread* thread);
    void RegisterCurrentThread();
    void UnregisterCurrentThread();
    static int decode_interrupt_cb(void* ctx) noexcept;

    // Subtitles (TAVPlayerSubtitle.cpp).
    bool InitSubtitle();
    void SubtitleThreadBody();
    void ExpireSubtitles();
    void DisplaySubtitle(TVideoFrame* vp);
    void blend_subrect(TVideoFrame* vp, const AVSubtitleRect* rect) const;
    // Makes vp->viewbmp: the due bitmap subtitle (YUV pictures) and the text subtitles drawn on vp->bmp.
    void DrawSubtitlesForViews(TVideoFrame* vp, const TVideoFrame* sp);
    void DoSubtitle(const std::string& text, const std::string& ass);
    void FlushSubtitleQueue();

    // Stream lists, switches, programs and metadata (TAVPlayerStreams.cpp).
    void BuildStreamLists(int videoNumber, int audioNumber, int subtitleNumber);
    void ClearStreamLists();
    int StreamCount(TStreamKind kind) const;
    // Main thread: asks the read thread to switch the kind to the stream at index v of its list (subtitles:
    // -1 switches them off); throws "Invalid ... Stream Index" before anything changes.
    void RequestStream(TStreamKind kind, int v);
    // Drops the kind's selected stream from its list after it could not be initialised.
    void DisableCurrStream(TStreamKind kind);
    int StreamNumberAt(const std::vector<int>& list, int index) const;
    static int FindStreamIndex(const std::vector<int>& list, int number);
    // Read thread: carries out pending switches; true when one was carried out.
    bool DoStreamSwitches();
    void SwitchStream(TStreamKind kind);
    // Stops the kind's decoder and leaves nothing selected (the audio output is closed too).
    void StopDecoder(TStreamKind kind);
    // Opens the decoder of the kind's selected stream (its number set) and starts its thread.
    bool InitStream(TStreamKind kind);
    // What differs between the kinds when a decoder is opened.
    struct TDecoderOpenOptions {
        const AVCodec* decoder = nullptr; // null: the stream's own
        bool hardware = false;            // try a hardware device first (video)
        bool positionOptions = false;     // ask for the decoder's position side data (audio)
        bool unknownOptionThrows = true;  // an option no decoder took throws; false: the stream is refused
    };
    // Opens a decoder for st with the movie's codec options; null when the stream cannot be decoded.
    TCodecContextPtr OpenDecoder(AVStream* st, const TDecoderOpenOptions& options);
    void UseHardwareDevice(AVCodecContext* avctx, const AVCodec* codec);
    // Makes st the kind's stream and starts its decoder on avctx, body running on the decoder's thread.
    TDecoder& StartDecoder(TStreamKind kind, AVStream* st, TCodecContextPtr avctx, void (TAVPlayer::*body)());
    void UpdateMetaDatas();
    std::string ProtocolOption(const char* name) const;
    // Read thread (and the opening thread with atOpen): caches the ICY texts so that the application's
    // thread never reads the protocol context while the read thread updates it.
    void UpdateIcyMeta(bool atOpen);

    // Read loop (TAVPlayerRead.cpp).
    void ReadLoop();
    void SignalFinishEvent(int& lastPktType);
    bool StreamHasEnoughPackets(TStreamKind kind) const;
    void DoSeek();
    // Read thread: true when a key-frame seek by rel microseconds to target (both in AV_TIME_BASE) is a
    // forward step that could land before the position it started from, going by the video stream's index:
    // the key frame at or before the target lies before that position (a long group of pictures), or no
    // index entry says where it lies.
    bool KeyFrameSeekMissesStep(std::int64_t target, std::int64_t rel) const;

    // Video (TAVPlayerVideo.cpp).
    bool InitVideo();
    void VideoThreadBody();
    int get_video_frame(AVFrame* frame);
    // Video thread: true when frame (at pts seconds) precedes the target of a frame-exact seek and was taken
    // (kept aside as the picture to show should the movie end before the target).
    bool DropBeforeExactTarget(AVFrame* frame, double pts);
    void configure_video_filters(AVFrame* frame);
    int configure_filtergraph(AVFilterGraph* graph, const std::string& text, AVFilterContext* source_ctx,
                              AVFilterContext* sink_ctx);
    AVFilterContext* insert_filter(const char* name, const char* args, AVFilterContext* last);
    int queue_picture(AVFrame* src_frame, double pts, double duration, std::int64_t pos, int serial);
    void RefreshLoop();
    void video_refresh();
    void video_display();
    void DrawImage();
    void UpdateBitmapSize();
    void FlushVideoQueue();
    void ServeFlushRequest();
    double vp_duration(TVideoFrame* vp, TVideoFrame* nextvp) const;
    void SaveBitmap(AVFrame* picture, const std::string& file);
    static AVPixelFormat get_format_cb(AVCodecContext* ctx, const AVPixelFormat* fmts) noexcept;

    // Audio (TAVPlayerAudio.cpp).
    bool InitAudio();
    int configure_audio_filters(bool force_output_format);
    void AudioThreadBody();
    void audio_open(AVChannelLayout* layout);
    void OpenAudio();
    void CloseAudio();
    int audio_decode_frame();
    // The next piece of sound to play, through the tempo stage when the rate is not 1 (mixer thread).
    // False when none is ready; otherwise *frame (owned by the player) is valid until the next call.
    bool NextSoundPiece(AVFrame** frame, double* pts, double* duration, int* serial);
    void fill_audio_buffer(std::uint8_t* stream, int len);
    // Movie seconds of the sound written but not heard yet: the device's buffer and the rest of the piece
    // being written (mixer thread).
    double UnheardMovieSeconds() const;
    // True when the sound of the current position has been played out to its end while pictures are still
    // to come (mixer fill only).
    bool SoundEndedBeforePictures();
    void UpdateChannelLayout();
    void FlushAudioQueue();
    // Audio thread: cuts what precedes the target of a frame-exact seek from frame; true when nothing is
    // left of it.
    bool TrimToExactTarget(AVFrame* frame);
    static void mixer_effect_callback(int chan, void* stream, int len, void* udata) noexcept;
    static void mixer_effect_done(int chan, void* udata) noexcept;
    static void mixer_music_hook(void* udata, std::uint8_t* stream, int len) noexcept;

    // --- Owned by the main thread (set before threads start, read by them afterwards) ---
    TMovieSettings FSettings; // the properties of the open movie; engine threads read only these
    bool FOpened = false;     // something was opened since the last close
    bool FClosed = false;
    TStringList FOptions;
    std::string FVideoFilters;
    std::string FAudioFilters;
    std::vector<std::string> FAudioDevices;
    std::shared_ptr<TPlayerLogger> FLogger;
    TTimer* FTimer = nullptr;      // owned through the component tree
    TTimer* FStateTimer = nullptr; // owned through the component tree
    std::unique_ptr<TThread> FOpenThread;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> FEofPkt;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true); // false once destruction began
    bool FKeepingAwake = false;                                  // this player inhibits the screen saver
    unsigned FGeneration = 0;        // counts OpenMovie calls; handlers that close or reopen change it
    std::vector<IAVView*> FViewList; // guarded by FViewMutex
    std::mutex FViewMutex;

    // --- Written by the opening thread during the open, then read-only until CloseMovie ---
    std::unique_ptr<TThread> FReadThread;
    std::unique_ptr<TThread> FRefreshThread;
    TInputPtr FIc;
    TEngineContextPtr FContext;
    std::unique_ptr<TReadCondition> continue_read_thread;
    bool FIsRealTime = false;
    bool FAttachmentsReq = false; // read thread, and the opening thread before it starts

    // Calls the engine threads run on the main thread; released by CloseMovie.
    TMainThreadCalls FMainCalls;

    // --- The stream kinds: one slot each (TStreamSlot.h says which thread does what with its parts). The
    // slots' lists and FMetadatas are guarded by FStreamLock; the property lists are fixed between open and
    // close. A pending audio change (FAudio.changed) also makes the mixer thread play silence. ---
    std::array<TStreamSlot, AllStreamKinds.size()> FSlots;
    TStreamSlot& FVideo = FSlots[skVideo];
    TStreamSlot& FAudio = FSlots[skAudio];
    TStreamSlot& FSubtitle = FSlots[skSubtitle];
    // The slots' rings and decoders by the names of the engine this player's core follows.
    std::unique_ptr<TFrameQueue>& pictq = FVideo.ring;
    std::unique_ptr<TFrameQueue>& sampq = FAudio.ring;
    std::unique_ptr<TFrameQueue>& subpq = FSubtitle.ring;
    std::unique_ptr<TDecoder>& viddec = FVideo.decoder;
    std::unique_ptr<TDecoder>& auddec = FAudio.decoder;
    std::unique_ptr<TDecoder>& subdec = FSubtitle.decoder;
    mutable std::mutex FStreamLock;
    TStringList FMetadatas;
    std::atomic<double> FSavedPosition{0};
    std::string FIcyMeta, FIcyHeaders; // guarded by FStreamLock
    std::atomic<bool> FIcyEnabled{false};

    // --- Subtitles shown by the refresh thread ---
    std::atomic<int> FSubtitlesShown{0};
    const TVideoFrame* FLastSubtitleShown = nullptr; // refresh thread
    double FLastSubtitlePts = 0;                     // refresh thread
    // Text subtitles for the views: refresh thread; CloseMovie resets it once the engine threads stopped.
    TSubtitleOverlay FOverlay;
    int FOverlayStream = -1;                // the stream number FOverlay's events came from; refresh thread
    std::atomic<bool> FDrawSubtitles{true}; // main thread writes, refresh thread reads

    // --- Cross-thread flags, by writer and reader ---
    // Main thread writes (OpenMovie, CloseMovie); every engine thread and the interrupt callback read.
    std::atomic<bool> FAbortRequest{false};
    // Main thread writes (property setters); engine threads read at their next use.
    std::atomic<bool> FFrameDrop{true};                // video and refresh threads
    std::atomic<double> FVolume{1.0};                  // mixer thread
    std::atomic<TAVLogLevel> FLogLevel{llWarning};     // logging threads
    std::atomic<bool> FDisableVideo{false};            // opening and read threads
    std::atomic<bool> FDisableAudio{false};            // opening and read threads
    std::atomic<bool> FDisableSubtitle{false};         // opening and read threads
    std::atomic<bool> FRGBMode{true};                  // video thread, at the next graph
    std::atomic<TAVAudioChannel> FAudioChannel{Stero}; // mixer thread
    // Main thread sets a request; the engine thread that carries it out reads and clears it.
    std::atomic<bool> FSeekReq{false}; // read thread (FSeekPos, FSeekRel are written before it)
    std::atomic<std::int64_t> FSeekPos{0};
    std::atomic<std::int64_t> FSeekRel{0};
    std::atomic<bool> FSeekExact{false}; // read thread: the request is frame-exact whatever SeekMode says
    std::atomic<bool> FVideoFiltersChanged{false}; // video thread
    std::atomic<bool> FAudioFiltersChanged{false}; // audio thread
    // Playback state: the main thread (Play, Pause, StepForward), the refresh and mixer threads (the end of
    // a step) and the read thread (a seek while paused) write; all of them read.
    std::atomic<bool> FPaused{false};
    // The parts of a step still to come (kStepPicture, kStepSound); the step ends, and the player pauses,
    // when both have come. Cleared with one atomic operation each, so exactly one thread sees it end.
    std::atomic<int> FStep{0};
    // Refresh thread: when the step's picture was shown while its sound was still to come.
    double FStepPictureShownAt = 0;
    // Opening thread (and the read thread when a switch starts a decoder) writes; the main thread reads.
    std::atomic<bool> FEngineExists{false};
    std::atomic<double> FDuration{0}; // also SetDuration on the main thread; the read thread reads
    std::atomic<bool> FInfinite{false};
    // Engine threads write; the main thread reads.
    std::atomic<bool> FPlaybackFinished{false}; // decoder threads set, the state timer clears
    std::atomic<int> FReadPauseReturn{0};       // read thread; read by the pause toggle
    // The reading thread (opening, then read thread) and its interrupt callback, on the same thread.
    std::atomic<bool> FTimeouted{false};
    std::atomic<std::int64_t> FReadTime{0};
    bool FLastPaused = false;     // read thread only
    mutable std::mutex FTextLock; // guards FLastErrorMessage, FSaveBitmap and the filter texts' copies
    std::string FLastErrorMessage;
    std::string FSaveBitmap;

    // --- Frame-exact seek: the read thread sets the target and the serials of the new position before any of
    // its packets is queued; the video and audio threads drop what precedes the target and clear their
    // serial once past it; DrawImage (main thread) fires OnSeekFinished for the first picture of
    // FSeekFinishSerial and clears it. ---
    std::atomic<double> FExactTarget{0};    // seconds, in the streams' time
    std::atomic<int> FExactVideoSerial{-1}; // pictures of this serial before the target are dropped
    std::atomic<int> FExactAudioSerial{-1}; // sound of this serial before the target is cut
    std::atomic<int> FSeekFinishSerial{-1}; // -1: no OnSeekFinished pending
    TFramePtr FExactHeld;                   // video thread: the last picture dropped before the target

    // --- Clocks and synchronisation (thread-safe) ---
    TAVSync FSync;

    // --- Video thread ---
    TFilterGraphPtr video_graph; // built and released by the video thread
    AVFilterContext* filt_src = nullptr;
    AVFilterContext* filt_out = nullptr;
    int FHWFormat = -1;
    TBufferRefPtr hw_device_ctx; // kept for the player's life once made
    TFramePtr sw_frame;          // the player's life
    std::atomic<double> frame_last_filter_delay{0};
    std::atomic<int> FFilterWidth{0};
    std::atomic<int> FFilterHeight{0};
    TAtomicRational FSAR{AVRational{0, 1}};

    // --- Start of a play with pictures: the first picture waits until the picture ring is nearly full, so
    // the play starts with pictures in hand rather than catching up by dropping them while the decoder warms
    // up. With the sound as master clock, the sound also waits (on silence) for those pictures, and the first
    // picture then waits until the audio clock reaches it, so both start together. Each wait ends at the
    // latest FStartGateLimit. Armed by the opening thread before the engine threads start; CloseMovie clears
    // them. ---
    void ArmStartGate();
    bool FirstPictureWaits(const TVideoFrame* vp);
    std::atomic<bool> FStartPicturesPending{
        false};                                  // video thread clears it: ring nearly full, or end of play
    std::atomic<bool> FSoundWaitsAtStart{false}; // mixer thread clears it once the pictures are in hand
    std::atomic<bool> FFirstPictureWaits{false}; // refresh thread clears it when the first picture is due
    bool FFirstPictureFollowsSound = false;      // written only while no engine thread runs
    std::atomic<double> FStartGateLimit{0};      // TClock::Now() after which nothing waits any longer
    std::atomic<int> FStartGateSerial{0}; // video serial of the play the gate belongs to (a seek ends it)

    // --- Refresh thread (frame_timer also written by the main thread's pause toggle) ---
    std::atomic<double> frame_timer{0};
    std::atomic<bool> FFlushPicturesReq{false}; // set by the video thread, served by the refresh thread
    std::mutex FFlushLock;
    std::condition_variable FFlushCond;
    TVideoFrame* FCurrentVP = nullptr; // refresh thread, read by DrawImage while it waits
    int FFrameNumber = 0;              // main thread
    double FFPSTime = 0;               // main thread
    std::atomic<double> FFps{0};
    std::atomic<int> FPicturesDropped{0};

    // --- Audio: set up by the opening thread, then mixer thread ---
    std::atomic<AVCodecContext*> FAudioCodecCtx{nullptr}; // owned by auddec; cleared before a switch frees it
    std::atomic<AVCodecContext*> FVideoCodecCtx{nullptr}; // owned by viddec; cleared before a switch frees it
    TFilterGraphPtr agraph;                               // the opening thread, then the audio thread
    AVFilterContext* in_audio_filter = nullptr;
    AVFilterContext* out_audio_filter = nullptr;
    TAudioParams audio_src, audio_tgt, audio_filter_src;
    TSwrPtr FSwrCtx;                   // mixer thread
    std::uint8_t* FAudioBuf = nullptr; // points into the frame, FAudioBuf1 or FSilenceBuf
    TAVBuffer FAudioBuf1;              // resampled sound, mixer thread
    std::uint8_t FSilenceBuf[1024] = {};
    int FAudioBufSize = 0;
    int audio_buf_index = 0;
    std::atomic<int> audio_write_buf_size{0};
    int FAudioHWBufSize = 0;
    std::atomic<std::int64_t> FAudioCallbackTime{0};
    double audio_clock = 0;
    int audio_clock_serial = -1;
    // The packet serial whose sound the audio decoder has given out to its end (audio decoder thread
    // writes, the mixer's fill reads).
    std::atomic<int> FSoundEndSerial{-1};
    // The same for the video decoder (video decoder thread writes, the mixer's fill reads).
    std::atomic<int> FPictureEndSerial{-1};
    std::uint8_t chunk_buffer[1024] = {};
    TMixChunkPtr chunk_movie; // the silent chunk the player's channel loops
    std::atomic<int> mix_movie_channel{-1};
    bool FAudioOpen = false; // this player counts in MixerOpenCount
    // Tempo of the sound at a rate other than 1: mixer thread; CloseMovie resets it once the mixer channel
    // is closed.
    std::unique_ptr<TTempoStage> FTempo;
    TFramePtr FTempoOut;     // the stage's last piece of sound
    int FTempoSerial = -1;   // audio serial of the sound inside the stage
    double FSoundRate = 1.0; // the rate of the sound last taken for the output
    // The latest pieces written to the device (bytes, rate), covering its buffer: what the device still
    // holds may have been made at a rate other than the current one.
    std::deque<std::pair<int, double>> FSoundWritten;
    int FSoundWrittenBytes = 0;
    bool FTempoFailed = false; // the stage could not be built: sound plays at its own pace, logged once
};

} // namespace quorvex
