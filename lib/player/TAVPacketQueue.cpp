/*
 * Read thread and decoder share one mutex-guarded, self-growing AVFifo of packet pointers, each
 * tagged with the serial in force when it was put. Put moves the caller's data into a new packet
 * that the queue then owns. Get moves the data back out and frees that packet. Flush frees all
 * packets and bumps the serial.
 */
#include "player/TAVPacketQueue.h"

#include "binding/EntryPoints.h"
#include "binding/FFPtr.h"
#include "platform/Exception.h"

namespace quorvex {

namespace {
// Bookkeeping bytes counted per packet on top of its payload.
constexpr int ELEMENT_OVERHEAD = 8;
} // namespace

TAVPacketQueue::TAVPacketQueue(AVPacket* EofPkt) : FEofPkt(EofPkt) {
    // The FIFO starts with room for one element and grows on write, so a write fails only when
    // growing cannot allocate.
    FPktList = av_fifo_alloc2(1, sizeof(TMyAVPacketList), AV_FIFO_FLAG_AUTO_GROW);
    if (!FPktList) {
        throw Exception("Out of memory");
    }
}

TAVPacketQueue::~TAVPacketQueue() {
    Flush();
    av_fifo_freep2(&FPktList);
}

void TAVPacketQueue::Start() {
    std::lock_guard<std::mutex> lock(FMutex);
    FAbortRequest = false;
    ++FSerial;
}

void TAVPacketQueue::Abort() {
    std::lock_guard<std::mutex> lock(FMutex);
    FAbortRequest = true;
    FCond.notify_one();
}

int TAVPacketQueue::Put_Private(AVPacket* pkt) {
    if (FAbortRequest) {
        return -1;
    }
    TMyAVPacketList element{pkt, FSerial.load()};
    const int ret = av_fifo_write(FPktList, &element, 1);
    if (ret < 0) {
        return ret;
    }
    ++FNbPackets;
    // Size counts payload plus ELEMENT_OVERHEAD: a 1000-byte packet adds 1008.
    FSize += pkt->size + ELEMENT_OVERHEAD;
    FCond.notify_one();
    return 0;
}

int TAVPacketQueue::Put(AVPacket* pkt) {
    // The new packet is allocated before the lock is taken, so allocation stays outside the locked
    // section.
    TPacketPtr fresh(av_packet_alloc());
    if (!fresh) {
        av_packet_unref(pkt);
        return -1;
    }
    av_packet_move_ref(fresh.get(), pkt);
    std::lock_guard<std::mutex> lock(FMutex);
    const int ret = Put_Private(fresh.get());
    if (ret >= 0) {
        static_cast<void>(fresh.release()); // the queue owns it now
    }
    return ret;
}

int TAVPacketQueue::put_nullpacket(AVPacket* pkt, int stream_index) {
    pkt->stream_index = stream_index;
    return Put(pkt);
}

int TAVPacketQueue::Get(AVPacket* pkt, bool block, std::int32_t* serial) {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        if (FAbortRequest) {
            return -1;
        }
        TMyAVPacketList element{};
        if (av_fifo_read(FPktList, &element, 1) >= 0) {
            // The TPacketPtr frees the empty packet after its data has moved into pkt.
            const TPacketPtr taken(element.pkt);
            --FNbPackets;
            FSize -= taken->size + ELEMENT_OVERHEAD;
            av_packet_move_ref(pkt, taken.get());
            if (serial) {
                *serial = element.serial;
            }
            return 1;
        }
        if (!block) {
            return -1;
        }
        // Woken by Put or Abort. The loop checks the abort flag and the FIFO again after every
        // wake, including spurious ones.
        FCond.wait(lock);
    }
}

void TAVPacketQueue::Flush() {
    std::lock_guard<std::mutex> lock(FMutex);
    TMyAVPacketList element{};
    while (av_fifo_read(FPktList, &element, 1) >= 0) {
        const TPacketPtr dropped(element.pkt);
    }
    FNbPackets = 0;
    FSize = 0;
    // The new serial marks every packet put after the flush as a new run.
    ++FSerial;
}

} // namespace quorvex
