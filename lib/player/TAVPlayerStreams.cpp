// Per-kind stream lists, switching streams and programs while playing, the metadata list and the
// internet-radio (ICY) accessors.
#include "player/TAVPlayer.h"
#include "player/TPlayerThread.h"

#include "binding/EntryPoints.h"
#include "player/FFCompat.h"
#include "player/SDLLib.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "platform/Exception.h"
#include "platform/TThread.h"

#include <algorithm>

namespace quorvex {

namespace {

const char* const InvalidIndexText[] = {"Invalid Video Stream Index", "Invalid Audio Stream Index",
                                        "Invalid Subtitle Stream Index"};

bool kindOf(AVMediaType type, TStreamKind& kind) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        kind = skVideo;
        return true;
    case AVMEDIA_TYPE_AUDIO:
        kind = skAudio;
        return true;
    case AVMEDIA_TYPE_SUBTITLE:
        kind = skSubtitle;
        return true;
    default:
        return false;
    }
}

void appendDictionary(TStringList& lines, const AVDictionary* dict) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        lines.Add(std::string(entry->key) + "=" + (entry->value ? entry->value : ""));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Lists

void TAVPlayer::BuildStreamLists(int videoNumber, int audioNumber, int subtitleNumber) {
    std::lock_guard<std::mutex> lock(FStreamLock);
    for (TStreamSlot& slot : FSlots) {
        slot.list.clear();
        slot.props.clear();
    }
    // Disabled video or audio is left out of the lists; subtitles are listed even when disabled.
    const bool listed[] = {!FDisableVideo, !FDisableAudio, true};
    for (unsigned i = 0; i < FIc->nb_streams; ++i) {
        AVStream* st = FIc->streams[i];
        TStreamKind kind;
        if (kindOf(st->codecpar->codec_type, kind) && listed[kind]) {
            FSlots[kind].list.push_back(static_cast<int>(i));
            FSlots[kind].props.push_back(std::make_unique<TAVStreamProperties>(st));
        }
    }
    const int numbers[] = {videoNumber, audioNumber, subtitleNumber};
    for (TStreamKind kind : AllStreamKinds) {
        FSlots[kind].index = FindStreamIndex(FSlots[kind].list, numbers[kind]);
    }
    FSubtitlesShown = 0;
    FLastSubtitleShown = nullptr;
}

void TAVPlayer::ClearStreamLists() {
    std::lock_guard<std::mutex> lock(FStreamLock);
    for (TStreamSlot& slot : FSlots) {
        slot.list.clear();
        slot.props.clear();
        slot.index = -1;
        slot.changed = false;
    }
    FMetadatas.Clear();
    FIcyMeta.clear();
    FIcyHeaders.clear();
    FIcyEnabled = false;
}

int TAVPlayer::FindStreamIndex(const std::vector<int>& list, int number) {
    const auto it = std::find(list.begin(), list.end(), number);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int TAVPlayer::StreamNumberAt(const std::vector<int>& list, int index) const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : -1;
}

int TAVPlayer::StreamCount(TStreamKind kind) const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return static_cast<int>(FSlots[kind].list.size());
}

// ---------------------------------------------------------------------------------------------------
// Requests (main thread)

void TAVPlayer::RequestStream(TStreamKind kind, int v) {
    TStreamSlot& slot = FSlots[kind];
    if (v == slot.index) {
        return;
    }
    // Subtitles can be switched off (-1); video and audio only switched to another stream.
    if (v < (kind == skSubtitle ? -1 : 0) || v >= StreamCount(kind)) {
        throw Exception(InvalidIndexText[kind]);
    }
    if (kind == skVideo || kind == skAudio) {
        // Audio and video restart together from where the switch was asked for.
        FSavedPosition = Position();
    }
    slot.index = v;
    // A pending audio change also makes the output play silence until the read thread has switched.
    slot.changed = true;
    if (continue_read_thread) {
        continue_read_thread->Signal();
    }
}

// ---------------------------------------------------------------------------------------------------
// Dropping a stream that could not be initialised

void TAVPlayer::DisableCurrStream(TStreamKind kind) {
    std::lock_guard<std::mutex> lock(FStreamLock);
    TStreamSlot& slot = FSlots[kind];
    const int index = slot.index;
    if (index >= 0 && index < static_cast<int>(slot.list.size())) {
        slot.list.erase(slot.list.begin() + index);
    }
    slot.index = -1;
    slot.number = -1;
    slot.stream = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Carrying out switches (read thread)

bool TAVPlayer::DoStreamSwitches() {
    bool switched = false;
    for (TStreamKind kind : AllStreamKinds) {
        if (FSlots[kind].changed) {
            SwitchStream(kind);
            switched = true;
        }
    }
    if (switched) {
        UpdateMetaDatas();
    }
    return switched;
}

void TAVPlayer::StopDecoder(TStreamKind kind) {
    TStreamSlot& slot = FSlots[kind];
    // Pointers to the decoder's context that other threads read are cleared before the decoder goes.
    if (kind == skVideo) {
        FVideoCodecCtx = nullptr;
    }
    if (slot.decoder) {
        slot.decoder->abort(slot.ring.get());
    }
    if (kind == skAudio) {
        try {
            CloseAudio();
        } catch (const std::exception& e) {
            DoLog(AV_LOG_ERROR, e.what());
        }
        FAudioCodecCtx = nullptr;
    }
    slot.decoder.reset();
    if (AVStream* st = slot.stream.load()) {
        st->discard = AVDISCARD_ALL;
    }
    slot.stream = nullptr;
    slot.number = -1;
    slot.index = -1;
}

bool TAVPlayer::InitStream(TStreamKind kind) {
    switch (kind) {
    case skVideo:
        return InitVideo();
    case skAudio:
        return InitAudio();
    case skSubtitle:
        return InitSubtitle();
    }
    return false;
}

void TAVPlayer::SwitchStream(TStreamKind kind) {
    TStreamSlot& slot = FSlots[kind];
    // The audio request stays set until the switch is done: the mixer plays silence meanwhile.
    if (kind != skAudio) {
        slot.changed = false;
    }
    const int requested = slot.index;
    if (kind == skAudio) {
        // A fill that started before the request finishes first; later fills play silence.
        std::lock_guard<std::mutex> lock(MixerMutex());
    }
    // The packet queue and the frame ring stay: aborting and restarting the queue starts a new serial, so
    // frames of the old stream are never presented and the clocks bound to the queue stay valid.
    slot.queue->Abort();
    StopDecoder(kind);
    if (kind == skAudio) {
        // What is left of the current output buffer belonged to the old stream: it is not played.
        std::lock_guard<std::mutex> lock(MixerMutex());
        FAudioBuf = nullptr;
        FAudioBufSize = 0;
        audio_buf_index = 0;
        audio_write_buf_size = 0;
    }
    slot.index = requested;
    if (requested >= 0 || kind != skSubtitle) {
        const int number = StreamNumberAt(slot.list, requested);
        bool ok = false;
        if (number >= 0) {
            slot.number = number;
            try {
                ok = InitStream(kind);
            } catch (const std::exception& e) {
                DoLog(AV_LOG_ERROR, e.what());
            }
        }
        if (ok) {
            slot.decoder->StartThread();
            RegisterThread(slot.decoder->Thread());
            if (kind == skVideo) {
                SetPosition(FSavedPosition);
            } else if (kind == skAudio && !FIsRealTime) {
                // The packets read ahead of the position hold nothing of the new track, and the reader may
                // have read to the end already (a sparse subtitle stream never holds it back): the new
                // track starts from the position the switch was asked at, the pictures going on from the
                // same picture.
                SeekToPosition(FSavedPosition, TSeekLanding::OnTarget);
            }
        } else {
            DisableCurrStream(kind);
        }
    }
    if (kind == skVideo) {
        FSync.HasVideo = slot.number >= 0;
    } else if (kind == skAudio) {
        FSync.HasAudio = slot.number >= 0;
        slot.changed = false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Opening a decoder (opening and read threads)

TCodecContextPtr TAVPlayer::OpenDecoder(AVStream* st, const TDecoderOpenOptions& options) {
    TCodecContextPtr avctx(avcodec_alloc_context3(options.decoder));
    if (!avctx || avcodec_parameters_to_context(avctx.get(), st->codecpar) < 0) {
        return {};
    }
    avctx->pkt_timebase = st->time_base;
    const AVCodec* codec = options.decoder ? options.decoder : avcodec_find_decoder(avctx->codec_id);
    if (!codec) {
        return {};
    }
    avctx->thread_count = FSettings.ThreadCount;
    if (options.hardware) {
        UseHardwareDevice(avctx.get(), codec);
    }
    TDictionary opts;
    if (filter_codec_opts(FContext->codec_opts, avctx->codec_id, FIc.get(), st, codec, opts.Address(),
                          nullptr) < 0) {
        return {};
    }
    if (!av_dict_get(opts.Get(), "threads", nullptr, 0)) {
        av_dict_set(opts.Address(), "threads", "auto", 0);
    }
    avctx->lowres = 0;
    if (options.positionOptions) {
        AddDecoderPosOptions(opts.Address());
    }
    if (avcodec_open2(avctx.get(), codec, opts.Address()) < 0) {
        return {};
    }
    // An option no part of the decoder took was misspelt or is meant for another decoder.
    if (const AVDictionaryEntry* t = opts.FirstLeft()) {
        if (options.unknownOptionThrows) {
            throw Exception(std::string("Option ") + t->key + " not found!");
        }
        return {};
    }
    return avctx;
}

TDecoder& TAVPlayer::StartDecoder(TStreamKind kind, AVStream* st, TCodecContextPtr avctx,
                                  void (TAVPlayer::*body)()) {
    TStreamSlot& slot = FSlots[kind];
    st->discard = AVDISCARD_DEFAULT;
    slot.stream = st;
    slot.decoder =
        std::make_unique<TDecoder>(this, avctx.release(), slot.queue.get(), continue_read_thread.get());
    slot.decoder->start(std::make_unique<TPlayerThread>(this, body));
    return *slot.decoder;
}

// ---------------------------------------------------------------------------------------------------
// Programs

int TAVPlayer::ProgramCount() const {
    return FIc && FEngineExists ? static_cast<int>(FIc->nb_programs) : 0;
}

std::string TAVPlayer::ProgramName(int i) const {
    if (i < 0 || i >= ProgramCount()) {
        return {};
    }
    const AVDictionaryEntry* entry =
        av_dict_get(FIc->programs[i]->metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    return entry && entry->value ? entry->value : "";
}

void TAVPlayer::SetProgramIndex(int Value) {
    if (!FIc || !FEngineExists) {
        return;
    }
    if (Value < 0 || Value >= ProgramCount()) {
        throw Exception("Invalid Program Index");
    }
    const AVProgram* program = FIc->programs[Value];
    int selected[] = {-1, -1, -1};
    {
        std::lock_guard<std::mutex> lock(FStreamLock);
        for (unsigned i = 0; i < program->nb_stream_indexes; ++i) {
            const int number = static_cast<int>(program->stream_index[i]);
            TStreamKind kind;
            if (number >= 0 && number < static_cast<int>(FIc->nb_streams) &&
                kindOf(FIc->streams[number]->codecpar->codec_type, kind)) {
                selected[kind] = FindStreamIndex(FSlots[kind].list, number);
            }
        }
    }
    SetAudioStreamIndex(selected[skAudio]);
    SetVideoStreamIndex(selected[skVideo]);
    SetSubtitleStreamIndex(selected[skSubtitle]);
}

// ---------------------------------------------------------------------------------------------------
// Metadata and protocol

void TAVPlayer::UpdateMetaDatas() {
    TStringList lines;
    if (FIc) {
        appendDictionary(lines, FIc->metadata);
        for (const TStreamSlot& slot : FSlots) {
            const int number = slot.number;
            if (number >= 0 && number < static_cast<int>(FIc->nb_streams)) {
                appendDictionary(lines, FIc->streams[number]->metadata);
            }
        }
    }
    std::lock_guard<std::mutex> lock(FStreamLock);
    FMetadatas.Clear();
    FMetadatas.AddStrings(lines);
}

TStringList TAVPlayer::Metadatas() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    TStringList copy;
    copy.AddStrings(FMetadatas);
    return copy;
}

void* TAVPlayer::GetProtocol() const {
    if (!FIc || !FIc->pb || (FIc->flags & AVFMT_FLAG_CUSTOM_IO)) {
        return nullptr;
    }
    return FIc->pb->opaque;
}

std::string TAVPlayer::ProtocolOption(const char* name) const {
    // Only FFmpeg's own I/O contexts lead to a protocol context with options; a custom context's opaque
    // pointer is its owner's.
    if (!FIc || !FIc->pb || (FIc->flags & AVFMT_FLAG_CUSTOM_IO)) {
        return {};
    }
    std::uint8_t* value = nullptr;
    if (av_opt_get(FIc->pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) {
        return {};
    }
    std::string text = reinterpret_cast<const char*>(value);
    av_free(value);
    return text;
}

void TAVPlayer::UpdateIcyMeta(bool atOpen) {
    if (atOpen) {
        const std::string headers = ProtocolOption("icy_metadata_headers");
        std::lock_guard<std::mutex> lock(FStreamLock);
        FIcyHeaders = headers;
        FIcyEnabled = !headers.empty();
        FIcyMeta.clear();
        return;
    }
    if (!FIcyEnabled) {
        return;
    }
    const std::string packet = ProtocolOption("icy_metadata_packet");
    std::lock_guard<std::mutex> lock(FStreamLock);
    FIcyMeta = packet;
}

std::string TAVPlayer::GetShoutcastMeta() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return FIcyMeta;
}

std::string TAVPlayer::GetShoutcastMetaHeader() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return FIcyHeaders;
}

bool TAVPlayer::IsStreamed() const {
    return FIc && FIc->pb && !(FIc->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

double TAVPlayer::VideoFrameRate() const {
    const AVStream* st = FVideo.number >= 0 ? FVideo.stream.load() : nullptr;
    return st ? av_q2d(st->r_frame_rate) : 0;
}

AVCodecContext* TAVPlayer::VideoCodecCtx() const {
    return FVideoCodecCtx.load();
}

void TAVPlayer::DoError() {
    const std::string message = LastErrorMessage();
    if (OnConnectionError) {
        OnConnectionError(this, message);
    }
}

} // namespace quorvex
