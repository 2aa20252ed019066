/*
 * Runs a decoder as a loop that alternates between draining the codec and feeding it one packet;
 * pkt_serial holds the serial of the last packet taken from the queue. Output counts only while
 * that serial equals the queue's current serial. Packets of an older serial are dropped, and a
 * serial change flushes the codec and restarts the audio pts prediction. The thread handed to
 * start is run by StartThread and joined and freed by abort, which expects the queue to be aborted
 * already.
 */
#include "player/TDecoder.h"

#include "binding/TThreadMap.h"
#include "player/FFCompat.h"
#include "player/IEndOfPlaySink.h"
#include "player/TAVPacketQueue.h"
#include "player/TFrameQueue.h"
#include "player/TReadCondition.h"
#include "platform/Exception.h"
#include "platform/TThread.h"

namespace quorvex {

TDecoder::TDecoder(IEndOfPlaySink* player, AVCodecContext* avctx, TAVPacketQueue* queue,
                   TReadCondition* emptyQueueCond)
    : start_pts(AV_NOPTS_VALUE), FPlayer(player), FQueue(queue), FAvctx(avctx),
      empty_queue_cond(emptyQueueCond) {
    pkt.reset(av_packet_alloc());
    if (!pkt) {
        throw Exception("Out of memory");
    }
}

TDecoder::~TDecoder() = default;

void TDecoder::start(std::unique_ptr<TThread> thread) {
    FThread = std::move(thread);
    FQueue->Start();
}

void TDecoder::StartThread() {
    if (FThread && !FThread->Started()) {
        FThread->Start();
    }
}

int TDecoder::decode_frame(AVFrame* frame, AVSubtitle* sub) {
    AVCodecContext* ctx = FAvctx.get();
    // For subtitles the switch below leaves ret untouched, so starting at EAGAIN makes the drain
    // loop end at once and go on to packet decoding.
    int ret = AVERROR(EAGAIN);
    for (;;) {
        if (FQueue->Serial() == pkt_serial) {
            do {
                if (FQueue->AbortRequest()) {
                    return -1;
                }
                switch (ctx->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    ret = avcodec_receive_frame(ctx, frame);
                    if (ret >= 0) {
                        frame->pts = frame->best_effort_timestamp;
                    }
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    ret = avcodec_receive_frame(ctx, frame);
                    if (ret >= 0) {
                        // Audio pts are rescaled to a 1/sample_rate time base. At 48000 Hz, a
                        // frame of 1024 samples at pts 48000 predicts next_pts 49024, which the
                        // following frame takes when it carries no pts.
                        const AVRational tb{1, frame->sample_rate};
                        if (frame->pts != AV_NOPTS_VALUE) {
                            frame->pts = av_rescale_q(frame->pts, ctx->pkt_timebase, tb);
                        } else if (next_pts != AV_NOPTS_VALUE) {
                            frame->pts = av_rescale_q(next_pts, next_pts_tb, tb);
                        }
                        if (frame->pts != AV_NOPTS_VALUE) {
                            next_pts = frame->pts + frame->nb_samples;
                            next_pts_tb = tb;
                        }
                    }
                    break;
                default:
                    break;
                }
                // The codec's EOF marks this serial finished, and the flush lets the codec accept
                // packets again after a later seek.
                if (ret == AVERROR_EOF) {
                    finished = pkt_serial;
                    avcodec_flush_buffers(ctx);
                    return 0;
                }
                if (ret >= 0) {
                    return 1;
                }
            } while (ret != AVERROR(EAGAIN));
        }

        do {
            // Wakes the read thread when the queue runs dry, so it can refill before this thread
            // blocks in Get.
            if (FQueue->NbPackets() == 0 && empty_queue_cond) {
                empty_queue_cond->Signal();
            }
            // A packet the codec refused with EAGAIN is still in pkt, so it is sent again instead
            // of a new one being fetched.
            if (packet_pending) {
                packet_pending = false;
            } else {
                const std::int32_t old_serial = pkt_serial;
                if (FQueue->Get(pkt.get(), true, &pkt_serial) < 0) {
                    return -1;
                }
                // A new serial (a seek or a switch) drops the codec's buffered state and the
                // finished mark, and restarts the audio pts prediction from start_pts.
                if (old_serial != pkt_serial) {
                    avcodec_flush_buffers(ctx);
                    finished = 0;
                    next_pts = start_pts;
                    next_pts_tb = start_pts_tb;
                }
            }
            // Only a packet of the queue's current serial leaves this loop; older ones are
            // unreferenced without reaching the codec.
            if (FQueue->Serial() == pkt_serial) {
                break;
            }
            av_packet_unref(pkt.get());
        } while (true);

        const bool isAV = ctx->codec_type == AVMEDIA_TYPE_VIDEO || ctx->codec_type == AVMEDIA_TYPE_AUDIO;
        // The end-of-play marker is recognised by its data pointer being that of the queue's
        // EofPkt. It is never sent to the codec; the owner is told, and 0 is returned.
        if (isAV && FQueue->EofPkt() && pkt->data && pkt->data == FQueue->EofPkt()->data) {
            av_packet_unref(pkt.get());
            if (FPlayer) {
                FPlayer->DoPlaybackFinished();
            }
            return 0;
        }

        if (ctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            int got_frame = 0;
            ret = avcodec_decode_subtitle2(ctx, sub, &got_frame, pkt.get());
            // A subtitle decode error counts as no subtitle yet, so the packet is dropped and
            // decoding goes on.
            if (ret < 0) {
                ret = AVERROR(EAGAIN);
            } else {
                // A packet with null data asks the codec to drain. While it still yields subtitles
                // it stays pending, so it is sent again on the next pass.
                if (got_frame && !pkt->data) {
                    packet_pending = true;
                }
                // 0 means a subtitle was produced and EAGAIN means more input is needed; EOF comes
                // only when draining produced nothing.
                ret = got_frame ? 0 : (pkt->data ? AVERROR(EAGAIN) : AVERROR_EOF);
            }
            av_packet_unref(pkt.get());
            if (ret == 0) {
                return 1;
            }
            if (ret == AVERROR_EOF) {
                finished = pkt_serial;
                return 0;
            }
        } else {
            AttachPacketPos(pkt.get());
            // EAGAIN from send means the codec must be drained first, so the packet stays in pkt
            // for the next pass.
            if (avcodec_send_packet(ctx, pkt.get()) == AVERROR(EAGAIN)) {
                packet_pending = true;
            } else {
                av_packet_unref(pkt.get());
            }
        }
    }
}

void TDecoder::abort(TFrameQueue* fq) {
    if (fq) {
        // Wakes a decoder that is blocked in peek_writable so it notices the abort.
        fq->signal();
    }
    if (FThread) {
        if (FThread->Started()) {
            // A thread that never started is joined without touching ThreadMap.
            ThreadMap.Remove(FThread->ThreadID());
        }
        FThread->WaitFor();
        FThread.reset();
    }
    // The flush runs after the join, when the decoder thread no longer reads the queue.
    FQueue->Flush();
}

} // namespace quorvex
