// Owning handles for the FFmpeg objects of the component library. The deleters call through the entry-point
// table, so a handle must be released while the libraries are loaded.
#pragma once

#include "binding/EntryPoints.h"
#include "platform/TFreeDeleter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace quorvex {

using TPacketDeleter = TFreeByAddress<av_packet_free>;
using TFrameDeleter = TFreeByAddress<av_frame_free>;
using TCodecContextDeleter = TFreeByAddress<avcodec_free_context>;
using TFilterGraphDeleter = TFreeByAddress<avfilter_graph_free>;
using TSwrDeleter = TFreeByAddress<swr_free>;
using TSwsDeleter = TFreeByValue<sws_freeContext>;
using TFilterInOutDeleter = TFreeByAddress<avfilter_inout_free>;
// Inputs opened through the shim are closed through it (it may own the custom I/O behind them).
using TInputDeleter = TFreeByAddress<qv_close_input>;
// The engine's option context with its dictionaries.
struct TEngineContextDeleter {
    void operator()(TFfmpegContext* c) const noexcept {
        av_dict_free(&c->format_opts);
        av_dict_free(&c->codec_opts);
        av_dict_free(&c->sws_dict);
        av_dict_free(&c->swr_opts);
        av_free(c);
    }
};
using TBufferRefDeleter = TFreeByAddress<av_buffer_unref>;
// Memory from av_malloc and its kin.
using TAVMemDeleter = TFreeByValue<av_free>;

using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrDeleter>;
using TSwsPtr = std::unique_ptr<SwsContext, TSwsDeleter>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutDeleter>;
using TInputPtr = std::unique_ptr<AVFormatContext, TInputDeleter>;
using TEngineContextPtr = std::unique_ptr<TFfmpegContext, TEngineContextDeleter>;
using TBufferRefPtr = std::unique_ptr<AVBufferRef, TBufferRefDeleter>;
using TAVBytePtr = std::unique_ptr<std::uint8_t, TAVMemDeleter>;

// A growable av_malloc buffer that keeps its memory for the next, not larger, request.
class TAVBuffer {
public:
    // Room for at least size bytes (the old content is not kept); null when it cannot be had.
    std::uint8_t* Reserve(std::size_t size) {
        if (!FData || size > FCapacity) {
            const std::size_t grown = size + size / 16 + 32;
            FData.reset(static_cast<std::uint8_t*>(av_malloc(grown)));
            FCapacity = FData ? grown : 0;
        }
        return FData.get();
    }
    void Reset() {
        FData.reset();
        FCapacity = 0;
    }

private:
    TAVBytePtr FData;
    std::size_t FCapacity = 0;
};

// A move-only option dictionary. Address() hands FFmpeg the slot to fill or consume.
class TDictionary {
public:
    TDictionary() = default;
    ~TDictionary() { av_dict_free(&FDict); }
    TDictionary(TDictionary&& other) noexcept : FDict(std::exchange(other.FDict, nullptr)) {}
    TDictionary& operator=(TDictionary&& other) noexcept {
        if (this != &other) {
            av_dict_free(&FDict);
            FDict = std::exchange(other.FDict, nullptr);
        }
        return *this;
    }
    TDictionary(const TDictionary&) = delete;
    TDictionary& operator=(const TDictionary&) = delete;

    AVDictionary* Get() const { return FDict; }
    AVDictionary** Address() { return &FDict; }
    // The first entry left over (an option nobody took), or null.
    const AVDictionaryEntry* FirstLeft() const {
        return av_dict_get(FDict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    }

private:
    AVDictionary* FDict = nullptr;
};

// The per-stream option array of setup_find_stream_info_opts: one dictionary per stream at the time it was
// made (the stream count may grow while the streams are analysed).
class TStreamOptions {
public:
    TStreamOptions() = default;
    ~TStreamOptions() { Reset(); }
    TStreamOptions(const TStreamOptions&) = delete;
    TStreamOptions& operator=(const TStreamOptions&) = delete;

    // Fills the array for the streams of s; false when the engine refuses.
    bool Setup(TFfmpegContext* context, AVFormatContext* s, AVDictionary* codecOptions) {
        Reset();
        if (setup_find_stream_info_opts(context, s, codecOptions, &FOptions) < 0) {
            FOptions = nullptr;
            return false;
        }
        FCount = static_cast<int>(s->nb_streams);
        return true;
    }
    AVDictionary** Get() const { return FOptions; }
    void Reset() noexcept {
        if (FOptions) {
            for (int i = 0; i < FCount; ++i) {
                av_dict_free(&FOptions[i]);
            }
            av_free(FOptions);
        }
        FOptions = nullptr;
        FCount = 0;
    }

private:
    AVDictionary** FOptions = nullptr;
    int FCount = 0;
};

} // namespace quorvex
