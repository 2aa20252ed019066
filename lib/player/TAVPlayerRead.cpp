// The read thread: demultiplexing, queue limits, end of file and end of range, seeking.
#include "player/TAVPlayer.h"

#include "binding/EntryPoints.h"
#include "binding/FFPtr.h"
#include "player/TAVPacketQueue.h"
#include "player/TDecoder.h"
#include "player/TReadCondition.h"
#include "platform/Exception.h"
#include "platform/TThread.h"

#include <climits>
#include <cstring>
#include <thread>

namespace quorvex {

namespace {
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

bool TAVPlayer::StreamHasEnoughPackets(AVStream* st, int stream_id, TAVPacketQueue* queue) const {
    return stream_id < 0 || queue->AbortRequest() || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
           queue->NbPackets() > MIN_FRAMES;
}

void TAVPlayer::SignalFinishEvent(int& lastPktType) {
    const bool video = FVideoStreamNumber >= 0;
    const bool audio = FAudioStreamNumber >= 0;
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
        target = lastPktType == 2 ? FVideoQ.get() : FAudioQ.get();
        lastPktType = 0;
    } else {
        target = video ? FVideoQ.get() : FAudioQ.get();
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

void TAVPlayer::DoSeek() {
    const std::int64_t seek_target = FSeekPos;
    const std::int64_t seek_rel = FSeekRel;
    const bool exact = FSeekExact || SeekMode == smExactFrame;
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
        const bool reportLater = exact && FVideoStreamNumber >= 0;
        if (FSeekFinishSerial.exchange(-1) >= 0 || !reportLater) {
            NotifySeekFinished();
        }
        if (FAudioStreamNumber >= 0) {
            FAudioQ->Flush();
        }
        if (FSubtitleStreamNumber >= 0) {
            FSubtitleQ->Flush();
        }
        if (FVideoStreamNumber >= 0) {
            FVideoQ->Flush();
        }
        FSync.extclk.set_clock(static_cast<double>(seek_target) / 1000000.0, 0);
        // Set before any packet of the new position is queued (this thread queues them).
        FExactTarget = static_cast<double>(seek_target) / 1000000.0;
        FExactVideoSerial = exact && FVideoStreamNumber >= 0 ? FVideoQ->Serial() : -1;
        FExactAudioSerial = exact && FAudioStreamNumber >= 0 ? FAudioQ->Serial() : -1;
        if (reportLater) {
            FSeekFinishSerial = FVideoQ->Serial();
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

    if (viddec) {
        viddec->StartThread();
        RegisterThread(viddec->Thread());
    }
    if (auddec) {
        auddec->StartThread();
        RegisterThread(auddec->Thread());
    }
    if (subdec) {
        subdec->StartThread();
        RegisterThread(subdec->Thread());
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
        AVStream* videoSt = FVideoStreamNumber >= 0 ? FIc->streams[FVideoStreamNumber] : nullptr;
        AVStream* audioSt = FAudioStreamNumber >= 0 ? FIc->streams[FAudioStreamNumber] : nullptr;
        if (FAttachmentsReq) {
            if (videoSt && (videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                TPacketPtr copy(av_packet_alloc());
                if (!copy || av_packet_ref(copy.get(), &videoSt->attached_pic) < 0) {
                    throw Exception("Failed to copy attached picture");
                }
                FVideoQ->Put(copy.get());
                FVideoQ->put_nullpacket(copy.get(), FVideoStreamNumber);
            }
            FAttachmentsReq = false;
        }
        if (infinite_buffer < 1 && FAudioQ->Size() + FVideoQ->Size() + FSubtitleQ->Size() > MAX_QUEUE_SIZE) {
            continue_read_thread->WaitFor(10);
            continue;
        }
        if (DoStreamSwitches()) {
            continue;
        }
        if (StreamHasEnoughPackets(audioSt, FAudioStreamNumber, FAudioQ.get()) &&
            StreamHasEnoughPackets(videoSt, FVideoStreamNumber, FVideoQ.get()) &&
            (FSubtitleStreamNumber < 0 || FSubtitleQ->AbortRequest() ||
             FSubtitleQ->NbPackets() > MIN_FRAMES)) {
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
                if (FVideoStreamNumber >= 0) {
                    FVideoQ->put_nullpacket(pkt.get(), FVideoStreamNumber);
                }
                if (FAudioStreamNumber >= 0) {
                    FAudioQ->put_nullpacket(pkt.get(), FAudioStreamNumber);
                }
                if (FSubtitleStreamNumber >= 0) {
                    FSubtitleQ->put_nullpacket(pkt.get(), FSubtitleStreamNumber);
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

        if (pkt->stream_index == FAudioStreamNumber && in_range && !FDisableAudio) {
            FAudioQ->Put(pkt.get());
            lastPktType = 1;
        } else if (pkt->stream_index == FVideoStreamNumber && in_range && videoSt &&
                   !(videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC) && !FDisableVideo) {
            FVideoQ->Put(pkt.get());
            lastPktType = 2;
        } else if (pkt->stream_index == FSubtitleStreamNumber && in_range && !FDisableSubtitle) {
            FSubtitleQ->Put(pkt.get());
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
