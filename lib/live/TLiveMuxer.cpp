/*
 * Queues clones of video and audio packets for the live server. AddPacket blocks the producer
 * while a queue is at its limit. GetFrame blocks until a packet exists and lends it without
 * removing it, and ReleasePkt removes and frees it. One mutex and one condition variable cover
 * both queues. FGeneration changes on Clear and SetActive, so a blocked producer wakes and
 * re-checks.
 */
#include "live/TLiveMuxer.h"

#include "binding/EntryPoints.h"

#include <algorithm>

namespace quorvex {

namespace {

// Bytes of the Annex B start code at the front of data: 4, 3, or 0 when there is none.
std::uint32_t StartCodeLength(const std::uint8_t* data, int size) {
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
        return 4;
    }
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
        return 3;
    }
    return 0;
}

} // namespace

TLiveMuxer::TLiveMuxer() = default;

TLiveMuxer::~TLiveMuxer() {
    Clear();
}

void TLiveMuxer::AddPacket(bool video, AVPacket* pkt) {
    std::unique_lock lock(FMutex);
    if (!FActive || !pkt) {
        return;
    }
    std::deque<AVPacket*>& queue = Queue(video);
    const int capacity = video ? FMaxVideoPacket : FMaxAudioPacket;
    if (static_cast<int>(queue.size()) >= capacity) {
        // Remembering the generation lets a Clear or SetActive end the wait even when the queue is
        // still full.
        const std::uint64_t generation = FGeneration;
        FWaitRelease = true;
        FCond.wait(lock, [&] {
            return !FActive || FGeneration != generation ||
                   static_cast<int>(Queue(video).size()) < (video ? FMaxVideoPacket : FMaxAudioPacket);
        });
        FWaitRelease = false;
        if (!FActive) {
            return;
        }
    }
    // The queue owns the clone. The caller keeps pkt, which is also what the publish handler
    // receives.
    AVPacket* clone = av_packet_clone(pkt);
    if (!clone) {
        return;
    }
    queue.push_back(clone);
    FCond.notify_all();
    // The publish handler runs while the lock is held.
    DoPublishFrame(video, pkt);
}

void TLiveMuxer::GetFrame(bool video, AVPacket** pkt, std::uint8_t** frameBuffer, std::uint32_t* frameSize,
                          std::int64_t* pts, std::int32_t* duration) {
    std::unique_lock lock(FMutex);
    std::deque<AVPacket*>& queue = Queue(video);
    // *pkt comes back null only when the muxer is inactive and this queue is empty. Packets
    // already queued are still handed out after deactivation.
    FCond.wait(lock, [&] { return !queue.empty() || !FActive; });
    if (queue.empty()) {
        *pkt = nullptr;
        return;
    }
    AVPacket* p = queue.front();
    *pkt = p;
    // The packet stays at the front until ReleasePkt, so a second GetFrame returns the same one.
    // Video skips its start code: a packet of 100 bytes beginning 00 00 00 01 yields the buffer
    // from byte 4 and a size of 96.
    std::uint32_t skip = video ? StartCodeLength(p->data, p->size) : 0;
    *frameBuffer = p->data ? p->data + skip : nullptr;
    *frameSize = static_cast<std::uint32_t>(std::max(p->size, 0)) - skip;
    *pts = p->pts;
    *duration = static_cast<std::int32_t>(p->duration);
}

void TLiveMuxer::ReleasePkt(bool Video, AVPacket* pkt) {
    std::unique_lock lock(FMutex);
    std::deque<AVPacket*>& queue = Queue(Video);
    // A packet that is not queued, for example one already released, is ignored.
    auto it = std::find(queue.begin(), queue.end(), pkt);
    if (it != queue.end()) {
        queue.erase(it);
        av_packet_free(&pkt);
        FCond.notify_all();
    }
}

void TLiveMuxer::Clear() {
    std::unique_lock lock(FMutex);
    // With FFmpeg already released (process end), the packets went with it.
    for (std::deque<AVPacket*>* queue : {&FH264PktList, &FWavPktList}) {
        for (AVPacket* p : *queue) {
            if (av_packet_free) {
                av_packet_free(&p);
            }
        }
        queue->clear();
    }
    // Bumping the generation releases producers that wait on a full queue.
    ++FGeneration;
    FCond.notify_all();
}

void TLiveMuxer::SetOnFrame(TOnPublishFrameEvent value) {
    std::unique_lock lock(FMutex);
    FOnFrame = std::move(value);
}

int TLiveMuxer::MaxAudioPacket() const {
    std::unique_lock lock(FMutex);
    return FMaxAudioPacket;
}

void TLiveMuxer::SetMaxAudioPacket(int value) {
    std::unique_lock lock(FMutex);
    FMaxAudioPacket = value;
    // Raising a limit wakes producers blocked on the old one.
    FCond.notify_all();
}

int TLiveMuxer::MaxVideoPacket() const {
    std::unique_lock lock(FMutex);
    return FMaxVideoPacket;
}

void TLiveMuxer::SetMaxVideoPacket(int value) {
    std::unique_lock lock(FMutex);
    FMaxVideoPacket = value;
    FCond.notify_all();
}

bool TLiveMuxer::Active() const {
    std::unique_lock lock(FMutex);
    return FActive;
}

void TLiveMuxer::SetActive(bool value) {
    std::unique_lock lock(FMutex);
    FActive = value;
    // When deactivating, blocked AddPacket calls return, and GetFrame calls on an empty queue
    // return null.
    ++FGeneration;
    FCond.notify_all();
}

int TLiveMuxer::VideoCount() const {
    std::unique_lock lock(FMutex);
    return static_cast<int>(FH264PktList.size());
}

int TLiveMuxer::AudioCount() const {
    std::unique_lock lock(FMutex);
    return static_cast<int>(FWavPktList.size());
}

void TLiveMuxer::DoPublishFrame(bool video, AVPacket* pkt) {
    if (FOnFrame) {
        FOnFrame(this, video, pkt);
    }
}

} // namespace quorvex
