// Thread-safe FIFO of compressed packets between the read thread (the only producer) and one decoder (the
// only consumer), with the serial number that marks discontinuities and the abort flag that releases a
// blocked consumer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct AVFifo;
struct AVPacket;

namespace quorvex {

// One queue element: the packet (owned by the queue while queued) and the serial in force when it was put.
struct TMyAVPacketList {
    AVPacket* pkt;
    std::int32_t serial;
};

class TAVPacketQueue {
public:
    // EofPkt is the owner's end-of-play marker; it must outlive the queue. The queue starts aborted with
    // serial 0. Throws Exception when the storage cannot be allocated.
    explicit TAVPacketQueue(AVPacket* EofPkt);
    ~TAVPacketQueue();
    TAVPacketQueue(const TAVPacketQueue&) = delete;
    TAVPacketQueue& operator=(const TAVPacketQueue&) = delete;

    void Start();
    // Wakes the consumer; Get returns -1 from now on.
    void Abort();
    // Takes the packet's contents; pkt is left empty whatever the result. 0, or -1 when aborted or out of
    // memory (the contents are then freed).
    int Put(AVPacket* pkt);
    // Puts an empty packet for stream_index (a decoder drains on it).
    int put_nullpacket(AVPacket* pkt, int stream_index);
    // 1: pkt receives the oldest packet (and serial its serial, when given); -1: aborted, or empty and
    // block is false. With block true, waits for a packet or Abort.
    int Get(AVPacket* pkt, bool block, std::int32_t* serial);
    // Frees every queued packet and starts a new serial.
    void Flush();

    // Read without the lock; may be momentarily stale.
    bool AbortRequest() const { return FAbortRequest.load(std::memory_order_relaxed); }
    int NbPackets() const { return FNbPackets.load(std::memory_order_relaxed); }
    int Size() const { return FSize.load(std::memory_order_relaxed); }
    std::int32_t Serial() const { return FSerial.load(std::memory_order_relaxed); }
    // Address of the serial, for clocks that must follow it (read without the lock).
    const std::atomic<std::int32_t>* SerialPtr() const { return &FSerial; }
    AVPacket* EofPkt() const { return FEofPkt; }

private:
    // Must be called with FMutex held.
    int Put_Private(AVPacket* pkt);

    AVPacket* const FEofPkt; // not owned
    // Guarded by FMutex (written only under it; the atomics allow the unlocked reads above).
    AVFifo* FPktList = nullptr;
    std::atomic<std::int32_t> FSerial{0};
    std::atomic<std::int32_t> FNbPackets{0};
    std::atomic<std::int32_t> FSize{0};
    std::atomic<bool> FAbortRequest{true};
    std::mutex FMutex;
    std::condition_variable FCond;
};

} // namespace quorvex
