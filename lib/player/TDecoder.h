// Wraps one opened codec: pulls packets from its packet queue, follows the queue's serials (flushing the
// codec after a discontinuity and dropping stale packets) and reports the end-of-play marker to its owner.
#pragma once

#include "binding/FFPtr.h"

#include <cstdint>
#include <memory>

namespace quorvex {

class IEndOfPlaySink;
class TAVPacketQueue;
class TFrameQueue;
class TReadCondition;
class TThread;

class TDecoder {
public:
    // Takes ownership of avctx. queue and empty_queue_cond are not owned and must outlive the decoder.
    // Throws Exception when the working packet cannot be allocated.
    TDecoder(IEndOfPlaySink* player, AVCodecContext* avctx, TAVPacketQueue* queue,
             TReadCondition* empty_queue_cond);
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Takes ownership of the (not yet started) thread and starts the packet queue.
    void start(std::unique_ptr<TThread> thread);
    // Starts the stored thread (the read thread does this).
    void StartThread();
    // 1: frame (or sub) holds a decoded item; 0: nothing this time (end of the current serial, or the
    // end-of-play marker); -1: the queue was aborted. Decoder thread only.
    int decode_frame(AVFrame* frame, AVSubtitle* sub);
    // The caller aborts the packet queue first. Wakes fq's writer, waits for the thread, frees it and
    // flushes the packet queue. Not on the decoder's own thread.
    void abort(TFrameQueue* fq);

    AVCodecContext* avctx() const { return FAvctx.get(); }
    TAVPacketQueue* queue() const { return FQueue; }
    TThread* Thread() const { return FThread.get(); }

    // Decoder thread only (read by the owner after the thread ended or for drop decisions).
    std::int32_t pkt_serial = -1;
    std::int32_t finished = 0;
    std::int64_t start_pts;
    AVRational start_pts_tb{0, 1};
    std::int64_t next_pts = 0;
    AVRational next_pts_tb{0, 1};

private:
    IEndOfPlaySink* FPlayer;
    TPacketPtr pkt;
    TAVPacketQueue* FQueue;
    TCodecContextPtr FAvctx;
    bool packet_pending = false;
    TReadCondition* empty_queue_cond;
    std::unique_ptr<TThread> FThread;
};

} // namespace quorvex
