// The hand-over point between a conversion writing to the "live" output format and the live server.
//
// Two bounded queues of packets (video and audio), filled by the engine's muxing thread through
// AddPacket and drained by the streaming library's threads through GetFrame/ReleasePkt. A full queue
// blocks the producer until the consumer releases a packet (back-pressure instead of dropping), or until
// the muxer is cleared or deactivated.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct AVPacket;

namespace quorvex {

class TLiveMuxer;

// Raised for every accepted packet, on the producer's thread, with the muxer's lock held (the handler may
// call GetFrame/ReleasePkt on the same thread). AFrame is the engine's own packet, valid during the call.
using TOnPublishFrameEvent = std::function<void(TLiveMuxer* Sender, bool video, AVPacket* AFrame)>;

class TLiveMuxer {
public:
    TLiveMuxer();
    virtual ~TLiveMuxer();
    TLiveMuxer(const TLiveMuxer&) = delete;
    TLiveMuxer& operator=(const TLiveMuxer&) = delete;

    // Producer side. Queues a reference-counted clone of pkt (the caller keeps pkt). Does nothing while
    // inactive. When the queue is full, waits until a packet of that queue is released, the muxer is
    // cleared or deactivated; a deactivation while waiting drops the packet.
    void AddPacket(bool video, AVPacket* pkt);
    // Consumer side. Waits while the queue is empty and the muxer is active. pkt is the oldest packet
    // (still owned by the muxer, which keeps it queued) or null when none is there; the other out-values
    // are only written when a packet is returned. For video the leading Annex B start code (4 or 3 bytes)
    // is not part of the payload handed on. pts is in microseconds or AV_NOPTS_VALUE.
    void GetFrame(bool video, AVPacket** pkt, std::uint8_t** frameBuffer, std::uint32_t* frameSize,
                  std::int64_t* pts, std::int32_t* duration);
    // Gives back a packet obtained from GetFrame; frees it when it is still queued.
    void ReleasePkt(bool Video, AVPacket* pkt);
    // Frees every queued packet and wakes a waiting producer. Not while a consumer uses a packet.
    void Clear();

    const TOnPublishFrameEvent& OnFrame() const { return FOnFrame; }
    void SetOnFrame(TOnPublishFrameEvent value);
    int MaxAudioPacket() const;
    void SetMaxAudioPacket(int value);
    int MaxVideoPacket() const;
    void SetMaxVideoPacket(int value);
    bool Active() const;
    // False also wakes a waiting producer and any consumer waiting in GetFrame.
    void SetActive(bool value);

    // Queue lengths, for monitoring and tests.
    int VideoCount() const;
    int AudioCount() const;

protected:
    virtual void DoPublishFrame(bool video, AVPacket* pkt);

private:
    std::deque<AVPacket*>& Queue(bool video) { return video ? FH264PktList : FWavPktList; }

    // All members below are guarded by FMutex.
    mutable std::recursive_mutex FMutex;
    std::condition_variable_any FCond;
    bool FWaitRelease = false;
    std::deque<AVPacket*> FH264PktList;
    std::deque<AVPacket*> FWavPktList;
    TOnPublishFrameEvent FOnFrame;
    int FMaxAudioPacket = 300;
    int FMaxVideoPacket = 30;
    bool FActive = true;
    // Bumped by Clear and by deactivation so that a waiting producer notices either.
    std::uint64_t FGeneration = 0;
};

// The process-wide muxer that the "live" output format feeds.
extern TLiveMuxer* GlobalLiveMuxer;

} // namespace quorvex
