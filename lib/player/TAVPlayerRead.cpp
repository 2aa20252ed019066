// The read thread: demultiplexing, queue limits, end of file and end of range, seeking.
#include "player/TAVPlayer.h"

#include "binding/EntryPoints.h"
#include "binding/FFPtr.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TReadCondition.h"
#include "platform/Exception.h"
#include "platform/TThread.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace quorvex {

namespace {
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

bool TAVPlayer::StreamHasEnoughPackets(TStreamKind kind) const {
    const TStreamSlot& slot = FSlots[kind];
    const int number = slot.number;
    return number < 0 || slot.queue->AbortRequest() ||
           (FIc->streams[number]->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
           slot.queue->NbPackets() > MIN_FRAMES;
}

// The end of the input (or of the chosen range) travels as a marker packet through a packet queue rather
// than as a flag, so that it is ordered with the data: the decoder reports the end (DoPlaybackFinished, then
// OnPlaybackFinished from the state timer) only after it has taken every packet queued before the marker,
// and a seek, which starts a new serial, drops a marker of the old position like any stale packet. It goes
// to the video or audio queue that took the last packet read, so the end is reported after that packet has
// reached its decoder. The packet only borrows the marker's data pointer (FEofPkt, PKTEOF) and holds no
// buffer, so taking, unreferencing or freeing it never touches the sentinel.
void TAVPlayer::SignalFinishEvent(int& lastPktType) {
    const bool video = FVideo.number >= 0;
    const bool audio = FAudio.number >= 0;
    if (!video && !audio) {
        return;
    }
    TPacketPtr pkt(av_packet_alloc());
    if (!pkt) {
        return;
    }
    pkt->data = FEofPkt->data;
    TAVPacketQueue* target;
    if (video && audio) {
        target = lastPktType == 2 ? FVideo.queue.get() : FAudio.queue.get();
        lastPktType = 0;
    } else {
        target = video ? FVideo.queue.get() : FAudio.queue.get();
    }
    target->Put(pkt.get());
    pkt->data = nullptr;
}

void TAVPlayer::NotifySeekFinished() {
    if (!FAbortRequest) {
        FMainCalls.Run([this] {
            const TNotifyEvent handler = OnSeekFinished; // the handler may replace it or free the player
            if (handler) {
                handler(this);
            }
        });
    }
}

bool TAVPlayer::KeyFrameSeekMissesStep(std::int64_t target, std::int64_t rel) const {
    const int number = FVideo.number;
    // A backward step lands where its position mode asks (spForwardRequest: the key frame after the target).
    if (rel <= 0 || number < 0) {
        return false;
    }
    AVStream* st = FIc->streams[number];
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        return false;
    }
    // A forward step lands on the key frame at or before the target, or on one past the target (which is
    // past the current position too); asked to land forward, only on the latter.
    if (SeekPositionMode == spForwardRequest) {
        return false;
    }
    // The demuxer seeks with stream_index -1 in the same way: AV_TIME_BASE rescaled to the stream's base.
    // (FFmpeg's AV_TIME_BASE_Q is a C compound literal, which C++ compilers only take as an extension.)
    constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
    const std::int64_t ts = av_rescale_q(target, kMicroseconds, st->time_base);
    const std::int64_t current = av_rescale_q(target - rel, kMicroseconds, st->time_base);
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    return !key || key->timestamp < current;
}

void TAVPlayer::DoSeek() {
    const std::int64_t seek_target = FSeekPos;
    const std::int64_t seek_rel = FSeekRel;
    // A relative key-frame seek never lands on the wrong side of where it started: when the key frame could
    // lie there, the seek decodes from it and drops what precedes the target instead.
    const bool exact = FSeekExact || SeekMode == smExactFrame ||
                       (SeekMode == smKeyFrame && KeyFrameSeekMissesStep(seek_target, seek_rel));
    std::int64_t seek_min = seek_rel > 0 ? seek_target - seek_rel + 2 : INT64_MIN;
    std::int64_t seek_max = seek_rel < 0 ? seek_target - seek_rel - 2 : FIc->duration;
    if (FIc->duration == AV_NOPTS_VALUE && seek_rel >= 0) {
        seek_max = INT64_MAX;
    }
    if (SeekPositionMode == spForwardRequest) {
        seek_min = seek_target;
    } else if (SeekPositionMode == spBackwardRequest) {
        seek_max = seek_target;
    }
    // A window that the target falls outside of makes FFmpeg refuse the seek; keep the target inside it.
    if (seek_max < seek_target) {
        seek_max = seek_target;
    }
    if (seek_min > seek_target) {
        seek_min = seek_target;
    }
    int ret;
    if (exact) {
        // The key frame at or before the target; the decoders drop what precedes the target. An input that
        // has nothing before the target takes the nearest position instead.
        ret = avformat_seek_file(FIc.get(), -1, INT64_MIN, seek_target, seek_target, 0);
        if (ret < 0) {
            ret = avformat_seek_file(FIc.get(), -1, INT64_MIN, seek_target, INT64_MAX, 0);
        }
    } else {
        const int flags = SeekMode == smAnyFrame ? AVSEEK_FLAG_ANY : 0;
        ret = avformat_seek_file(FIc.get(), -1, seek_min, seek_target, seek_max, flags);
    }
    if (ret >= 0) {
        // A frame-exact seek with pictures reports its end once the picture at the target is shown; one
        // still waiting for its picture is overtaken by this seek and reports now.
        const bool reportLater = exact && FVideo.number >= 0;
        if (FSeekFinishSerial.exchange(-1) >= 0 || !reportLater) {
            NotifySeekFinished();
        }
        for (TStreamSlot& slot : FSlots) {
            if (slot.number >= 0) {
                slot.queue->Flush();
            }
        }
        FSync.extclk.set_clock(static_cast<double>(seek_target) / 1000000.0, 0);
        // Set before any packet of the new position is queued (this thread queues them).
        FExactTarget = static_cast<double>(seek_target) / 1000000.0;
        FExactVideoSerial = exact && FVideo.number >= 0 ? FVideo.queue->Serial() : -1;
        FExactAudioSerial = exact && FAudio.number >= 0 ? FAudio.queue->Serial() : -1;
        if (reportLater) {
            FSeekFinishSerial = FVideo.queue->Serial();
        }
    }
    FSeekExact = false;
    FSeekReq = false;
    FAttachmentsReq = true;
    // Paused, or stepping (a step could end on the old position's sound before the new picture): one step
    // shows the new position.
    if (FPaused || FStep) {
        StepForward();
    }
}

void TAVPlayer::ReadLoop() {
    TPacketPtr pkt(av_packet_alloc());
    if (!pkt) {
        return;
    }
    bool last_pkt_in_range = false;
    // Set when a packet past EndTime was read: nothing more is read until a seek. Sources such as a CD drive
    // must not be read beyond the chosen range (at the end of a disc the CD input cannot return).
    bool range_ended = false;
    int infinite_buffer = -1;
    int lastPktType = 0;
    bool eofMarked = false;

    for (TStreamSlot& slot : FSlots) {
        if (slot.decoder) {
            slot.decoder->StartThread();
            RegisterThread(slot.decoder->Thread());
        }
    }
    if (infinite_buffer < 0 && FIsRealTime) {
        infinite_buffer = 1;
    }
    const std::string demuxer = FIc->iformat ? FIc->iformat->name : "";

    while (!FAbortRequest) {
        const bool paused = FPaused;
        if (paused != FLastPaused) {
            FLastPaused = paused;
            if (paused) {
                FReadPauseReturn = av_read_pause(FIc.get());
            } else {
                av_read_play(FIc.get());
            }
        }
        if (paused && (demuxer == "rtsp" || (FIc->pb && FSettings.Movie.rfind("mmsh:", 0) == 0))) {
            sleepMs(10);
            continue;
        }
        if (FSeekReq) {
            DoSeek();
            eofMarked = false;
            range_ended = false;
        }
        AVStream* videoSt = FVideo.number >= 0 ? FIc->streams[FVideo.number] : nullptr;
        if (FAttachmentsReq) {
            if (videoSt && (videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                TPacketPtr copy(av_packet_alloc());
                if (!copy || av_packet_ref(copy.get(), &videoSt->attached_pic) < 0) {
                    throw Exception("Failed to copy attached picture");
                }
                FVideo.queue->Put(copy.get());
                FVideo.queue->put_nullpacket(copy.get(), FVideo.number);
            }
            FAttachmentsReq = false;
        }
        // Switches go before the queue limit: while an audio switch is pending the sound is silent and its
        // clock rests, so full queues would never drain and the switch would wait for ever.
        if (DoStreamSwitches()) {
            continue;
        }
        int queued = 0;
        for (const TStreamSlot& slot : FSlots) {
            queued += slot.queue->Size();
        }
        if (infinite_buffer < 1 && queued > MAX_QUEUE_SIZE) {
            continue_read_thread->WaitFor(10);
            continue;
        }
        if (std::all_of(AllStreamKinds.begin(), AllStreamKinds.end(),
                        [this](TStreamKind kind) { return StreamHasEnoughPackets(kind); })) {
            continue_read_thread->WaitFor(10);
            continue;
        }
        int ret = AVERROR_EOF;
        if (!range_ended) {
            FReadTime = av_gettime_relative();
            ret = av_read_frame(FIc.get(), pkt.get());
            FReadTime = 0;
        }
        if (ret < 0) {
            if (!eofMarked && (FTimeouted || ret == AVERROR_EOF || (FIc->pb && avio_feof(FIc->pb)))) {
                eofMarked = true;
                SignalFinishEvent(lastPktType);
            }
            if (FIc->pb && FIc->pb->error) {
                break;
            }
            if (!eofMarked) {
                continue_read_thread->WaitFor(10);
            } else {
                for (TStreamSlot& slot : FSlots) {
                    if (slot.number >= 0) {
                        slot.queue->put_nullpacket(pkt.get(), slot.number);
                    }
                }
                // A plain sleep: a drained decoder signals an empty queue at once, and waking on that signal
                // would trade null packets with it as fast as both threads can run.
                sleepMs(10);
                if (FAbortRequest) {
                    break;
                }
            }
            continue;
        }
        eofMarked = false;
        UpdateIcyMeta(false);

        AVStream* st = FIc->streams[pkt->stream_index];
        bool in_range = true;
        if (FSettings.EndTime != AV_NOPTS_VALUE) {
            const std::int64_t stream_start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            const std::int64_t ts = pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            const std::int64_t start = FSettings.StartTime != AV_NOPTS_VALUE ? FSettings.StartTime : 0;
            in_range = static_cast<double>(ts - stream_start) * av_q2d(st->time_base) -
                           static_cast<double>(start) / 1000000.0 <=
                       FDuration.load();
        }
        if (last_pkt_in_range && !in_range) {
            SignalFinishEvent(lastPktType);
            // The end of the range counts as the end of the input (its finish event has been sent).
            range_ended = true;
            eofMarked = true;
        }
        last_pkt_in_range = in_range;

        if (pkt->stream_index == FAudio.number && in_range && !FDisableAudio) {
            FAudio.queue->Put(pkt.get());
            lastPktType = 1;
        } else if (pkt->stream_index == FVideo.number && in_range && videoSt &&
                   !(videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC) && !FDisableVideo) {
            FVideo.queue->Put(pkt.get());
            lastPktType = 2;
        } else if (pkt->stream_index == FSubtitle.number && in_range && !FDisableSubtitle) {
            FSubtitle.queue->Put(pkt.get());
        } else {
            av_packet_unref(pkt.get());
        }
    }
    pkt.reset();
    while (!FAbortRequest) {
        sleepMs(100);
    }
}

} // namespace quorvex
