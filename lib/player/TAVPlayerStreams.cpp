// Per-kind stream lists, switching streams and programs while playing, the metadata list and the
// internet-radio (ICY) accessors.
#include "player/TAVPlayer.h"

#include "binding/EntryPoints.h"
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

// Removes the selected entry from a stream kind's list and leaves that kind with nothing selected. The
// caller holds the stream lock.
template <typename Index, typename Number, typename Stream>
void dropSelected(std::vector<int>& list, Index& selected, Number& number, Stream& stream) {
    const int index = selected;
    if (index >= 0 && index < static_cast<int>(list.size())) {
        list.erase(list.begin() + index);
    }
    selected = -1;
    number = -1;
    stream = nullptr;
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
    FVideoIdxList.clear();
    FAudioIdxList.clear();
    FSubtitleIdxList.clear();
    FVideoPropList.clear();
    FAudioPropList.clear();
    FSubtitlePropList.clear();
    for (unsigned i = 0; i < FIc->nb_streams; ++i) {
        AVStream* st = FIc->streams[i];
        const int number = static_cast<int>(i);
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (!FDisableVideo) {
                FVideoIdxList.push_back(number);
                FVideoPropList.push_back(std::make_unique<TAVStreamProperties>(st));
            }
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (!FDisableAudio) {
                FAudioIdxList.push_back(number);
                FAudioPropList.push_back(std::make_unique<TAVStreamProperties>(st));
            }
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            FSubtitleIdxList.push_back(number);
            FSubtitlePropList.push_back(std::make_unique<TAVStreamProperties>(st));
            break;
        default:
            break;
        }
    }
    FVideoStreamIndex = FindStreamIndex(FVideoIdxList, videoNumber);
    FAudioStreamIndex = FindStreamIndex(FAudioIdxList, audioNumber);
    FSubtitleStreamIndex = FindStreamIndex(FSubtitleIdxList, subtitleNumber);
    FSubtitlesShown = 0;
    FLastSubtitleShown = nullptr;
}

void TAVPlayer::ClearStreamLists() {
    std::lock_guard<std::mutex> lock(FStreamLock);
    FVideoIdxList.clear();
    FAudioIdxList.clear();
    FSubtitleIdxList.clear();
    FVideoPropList.clear();
    FAudioPropList.clear();
    FSubtitlePropList.clear();
    FMetadatas.Clear();
    FIcyMeta.clear();
    FIcyHeaders.clear();
    FIcyEnabled = false;
    FVideoStreamIndex = -1;
    FAudioStreamIndex = -1;
    FSubtitleStreamIndex = -1;
    FVideoStreamChanged = false;
    FSubtitleStreamChanged = false;
    FAudioChanged = false;
}

int TAVPlayer::FindStreamIndex(const std::vector<int>& list, int number) {
    const auto it = std::find(list.begin(), list.end(), number);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int TAVPlayer::StreamNumberAt(const std::vector<int>& list, int index) const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : -1;
}

int TAVPlayer::VideoStreamCount() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return static_cast<int>(FVideoIdxList.size());
}

int TAVPlayer::AudioStreamCount() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return static_cast<int>(FAudioIdxList.size());
}

int TAVPlayer::SubtitleStreamCount() const {
    std::lock_guard<std::mutex> lock(FStreamLock);
    return static_cast<int>(FSubtitleIdxList.size());
}

// ---------------------------------------------------------------------------------------------------
// Requests (main thread)

void TAVPlayer::SetVideoStreamIndex(int v) {
    if (v == FVideoStreamIndex) {
        return;
    }
    if (v < 0 || v >= VideoStreamCount()) {
        throw Exception("Invalid Video Stream Index");
    }
    FSavedPosition = Position();
    FVideoStreamIndex = v;
    FVideoStreamChanged = true;
    if (continue_read_thread) {
        continue_read_thread->Signal();
    }
}

void TAVPlayer::SetAudioStreamIndex(int v) {
    if (v == FAudioStreamIndex) {
        return;
    }
    if (v < 0 || v >= AudioStreamCount()) {
        throw Exception("Invalid Audio Stream Index");
    }
    FAudioStreamIndex = v;
    FAudioChanged = true; // the output plays silence until the read thread has switched
    if (continue_read_thread) {
        continue_read_thread->Signal();
    }
}

void TAVPlayer::SetSubtitleStreamIndex(int v) {
    if (v == FSubtitleStreamIndex) {
        return;
    }
    if (v < -1 || v >= SubtitleStreamCount()) {
        throw Exception("Invalid Subtitle Stream Index");
    }
    FSubtitleStreamIndex = v;
    FSubtitleStreamChanged = true;
    if (continue_read_thread) {
        continue_read_thread->Signal();
    }
}

// ---------------------------------------------------------------------------------------------------
// Dropping a stream that could not be initialised

void TAVPlayer::DisableCurrVideoStream() {
    std::lock_guard<std::mutex> lock(FStreamLock);
    dropSelected(FVideoIdxList, FVideoStreamIndex, FVideoStreamNumber, FVideoStream);
}

void TAVPlayer::DisableCurrAudioStream() {
    std::lock_guard<std::mutex> lock(FStreamLock);
    dropSelected(FAudioIdxList, FAudioStreamIndex, FAudioStreamNumber, FAudioStream);
}

void TAVPlayer::DisableCurrSubtitleStream() {
    std::lock_guard<std::mutex> lock(FStreamLock);
    dropSelected(FSubtitleIdxList, FSubtitleStreamIndex, FSubtitleStreamNumber, FSubtitleStream);
}

// ---------------------------------------------------------------------------------------------------
// Carrying out switches (read thread)

bool TAVPlayer::DoStreamSwitches() {
    bool switched = false;
    if (FVideoStreamChanged) {
        SwitchVideoStream();
        switched = true;
    }
    if (FAudioChanged) {
        SwitchAudioStream();
        switched = true;
    }
    if (FSubtitleStreamChanged) {
        SwitchSubtitleStream();
        switched = true;
    }
    if (switched) {
        UpdateMetaDatas();
    }
    return switched;
}

void TAVPlayer::StopVideoDecoder() {
    FVideoCodecCtx = nullptr;
    if (viddec) {
        viddec->abort(pictq.get());
        viddec.reset();
    }
    if (AVStream* st = FVideoStream.load()) {
        st->discard = AVDISCARD_ALL;
    }
    FVideoStream = nullptr;
    FVideoStreamNumber = -1;
    FVideoStreamIndex = -1;
}

void TAVPlayer::StopAudioDecoder() {
    if (auddec) {
        auddec->abort(sampq.get());
    }
    try {
        CloseAudio();
    } catch (const std::exception& e) {
        DoLog(AV_LOG_ERROR, e.what());
    }
    auddec.reset();
    FAudioCodecCtx = nullptr;
    if (AVStream* st = FAudioStream.load()) {
        st->discard = AVDISCARD_ALL;
    }
    FAudioStream = nullptr;
    FAudioStreamNumber = -1;
    FAudioStreamIndex = -1;
}

void TAVPlayer::SwitchVideoStream() {
    FVideoStreamChanged = false;
    const int requested = FVideoStreamIndex;
    // The packet queue and the picture ring stay: aborting and restarting the queue starts a new serial, so
    // pictures of the old stream are never shown and the clocks bound to the queue stay valid.
    FVideoQ->Abort();
    StopVideoDecoder();
    FVideoStreamIndex = requested;
    const int number = StreamNumberAt(FVideoIdxList, requested);
    bool ok = false;
    if (number >= 0) {
        FVideoStreamNumber = number;
        try {
            ok = InitVideo();
        } catch (const std::exception& e) {
            DoLog(AV_LOG_ERROR, e.what());
        }
    }
    if (ok) {
        viddec->StartThread();
        RegisterThread(viddec->Thread());
        // Audio and video restart together from where the switch was asked for.
        SetPosition(FSavedPosition);
    } else {
        DisableCurrVideoStream();
    }
    FSync.HasVideo = FVideoStreamNumber >= 0;
}

void TAVPlayer::SwitchAudioStream() {
    const int requested = FAudioStreamIndex;
    {
        // A fill that started before the request finishes first; later fills play silence.
        std::lock_guard<std::mutex> lock(MixerMutex());
    }
    FAudioQ->Abort();
    StopAudioDecoder();
    {
        // What is left of the current output buffer belonged to the old stream: it is not played.
        std::lock_guard<std::mutex> lock(MixerMutex());
        FAudioBuf = nullptr;
        FAudioBufSize = 0;
        audio_buf_index = 0;
        audio_write_buf_size = 0;
    }
    FAudioStreamIndex = requested;
    const int number = StreamNumberAt(FAudioIdxList, requested);
    bool ok = false;
    if (number >= 0) {
        FAudioStreamNumber = number;
        try {
            ok = InitAudio();
        } catch (const std::exception& e) {
            DoLog(AV_LOG_ERROR, e.what());
        }
    }
    if (ok) {
        auddec->StartThread();
        RegisterThread(auddec->Thread());
    } else {
        DisableCurrAudioStream();
    }
    FSync.HasAudio = FAudioStreamNumber >= 0;
    FAudioChanged = false;
}

void TAVPlayer::SwitchSubtitleStream() {
    FSubtitleStreamChanged = false;
    const int requested = FSubtitleStreamIndex;
    // Items of the old stream left in the ring carry the old serial and are expired by the refresh thread.
    FSubtitleQ->Abort();
    StopSubtitleDecoder();
    FSubtitleStreamIndex = requested;
    if (requested < 0) {
        return;
    }
    const int number = StreamNumberAt(FSubtitleIdxList, requested);
    bool ok = false;
    if (number >= 0) {
        FSubtitleStreamNumber = number;
        try {
            ok = InitSubtitle();
        } catch (const std::exception& e) {
            DoLog(AV_LOG_ERROR, e.what());
        }
    }
    if (ok) {
        subdec->StartThread();
        RegisterThread(subdec->Thread());
    } else {
        DisableCurrSubtitleStream();
    }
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
    int video = -1;
    int audio = -1;
    int subtitle = -1;
    {
        std::lock_guard<std::mutex> lock(FStreamLock);
        for (unsigned i = 0; i < program->nb_stream_indexes; ++i) {
            const int number = static_cast<int>(program->stream_index[i]);
            if (number < 0 || number >= static_cast<int>(FIc->nb_streams)) {
                continue;
            }
            switch (FIc->streams[number]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                video = FindStreamIndex(FVideoIdxList, number);
                break;
            case AVMEDIA_TYPE_AUDIO:
                audio = FindStreamIndex(FAudioIdxList, number);
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                subtitle = FindStreamIndex(FSubtitleIdxList, number);
                break;
            default:
                break;
            }
        }
    }
    SetAudioStreamIndex(audio);
    SetVideoStreamIndex(video);
    SetSubtitleStreamIndex(subtitle);
}

// ---------------------------------------------------------------------------------------------------
// Metadata and protocol

void TAVPlayer::UpdateMetaDatas() {
    TStringList lines;
    if (FIc) {
        appendDictionary(lines, FIc->metadata);
        for (int number :
             {FVideoStreamNumber.load(), FAudioStreamNumber.load(), FSubtitleStreamNumber.load()}) {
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
    const AVStream* st = FVideoStreamNumber >= 0 ? FVideoStream.load() : nullptr;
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
