// Bounded ring of decoded items between one decoder thread (writer) and one presentation thread (reader).
// With keep_last, the item shown last stays readable through peek_last.
#pragma once

#include "player/TVideoFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvex {

class TAVPacketQueue;

class TFrameQueue {
public:
    static constexpr int FRAME_QUEUE_SIZE = 16;

    // pktq is not owned; its abort flag also aborts the ring's waits. max_size is clamped to 16. Throws
    // Exception when a slot cannot be allocated.
    TFrameQueue(TAVPacketQueue* pktq, int max_size, bool keep_last);
    // Releases the slots' frames, pictures and subtitles.
    ~TFrameQueue();
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    void unref_item(TVideoFrame* vp);
    void signal();
    TVideoFrame* peek();
    TVideoFrame* peek_next();
    TVideoFrame* peek_last();
    // Writer: waits for a free slot; null when the packet queue is aborted.
    TVideoFrame* peek_writable();
    // Reader: the next item to show, waiting for one when block is true; null when aborted or (without
    // block) empty.
    TVideoFrame* peek_readable(bool block);
    void push();
    void next();
    int nb_remaining();
    void flush();

    int MaxSize() const { return max_size; }
    int Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return size;
    }
    int RIndexShown() const { return rindex_shown.load(); }
    // The slot array, for the owner's cleanup of pictures.
    TVideoFrame& Slot(int i) { return queue[i]; }
    std::mutex& Mutex() { return mutex; }

private:
    TVideoFrame queue[FRAME_QUEUE_SIZE];
    int rindex = 0; // reader only
    int windex = 0; // writer only
    int size = 0;   // guarded by mutex
    int max_size = 0;
    int keep_last = 0;
    std::atomic<int> rindex_shown{0}; // reader writes; read by either side
    std::mutex mutex;
    std::condition_variable cond;
    TAVPacketQueue* pktq; // not owned
};

} // namespace quorvex
