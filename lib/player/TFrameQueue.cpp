/*
 * Runs the ring: the writer fills queue[windex] obtained from peek_writable and publishes it with
 * push, and the reader takes items from rindex through peek_readable and next. size, guarded by
 * mutex, is the only count both sides share. With keep_last, the first next only sets
 * rindex_shown, so the item just shown stays at rindex while peek returns the one after it. Every
 * wait also ends when the packet queue aborts, and signal wakes a waiter so it can see that.
 */
#include "player/TFrameQueue.h"

#include "player/TAVPacketQueue.h"
#include "platform/Exception.h"

#include <algorithm>

namespace quorvex {

TFrameQueue::TFrameQueue(TAVPacketQueue* packets, int maxSize, bool keepLast)
    : max_size(std::clamp(maxSize, 1, FRAME_QUEUE_SIZE)), keep_last(keepLast ? 1 : 0), pktq(packets) {
    // Only the first max_size slots get a frame; max_size 3 leaves slots 3 to 15 without one.
    for (int i = 0; i < this->max_size; ++i) {
        queue[i].frame.reset(av_frame_alloc());
        if (!queue[i].frame) {
            throw Exception("Out of memory");
        }
    }
}

TFrameQueue::~TFrameQueue() {
    for (int i = 0; i < max_size; ++i) {
        // Only the subtitles are freed here; the frames are released by their owning pointers.
        avsubtitle_free(&queue[i].sub);
    }
}

void TFrameQueue::unref_item(TVideoFrame* vp) {
    av_frame_unref(vp->frame.get());
    avsubtitle_free(&vp->sub);
}

void TFrameQueue::signal() {
    std::lock_guard<std::mutex> lock(mutex);
    cond.notify_one();
}

TVideoFrame* TFrameQueue::peek() {
    return &queue[(rindex + rindex_shown) % max_size];
}

TVideoFrame* TFrameQueue::peek_next() {
    return &queue[(rindex + rindex_shown + 1) % max_size];
}

TVideoFrame* TFrameQueue::peek_last() {
    return &queue[rindex];
}

TVideoFrame* TFrameQueue::peek_writable() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (size >= max_size && !pktq->AbortRequest()) {
            cond.wait(lock);
        }
    }
    if (pktq->AbortRequest()) {
        return nullptr;
    }
    return &queue[windex];
}

TVideoFrame* TFrameQueue::peek_readable(bool block) {
    {
        std::unique_lock<std::mutex> lock(mutex);
        // size - rindex_shown leaves out the kept item, so size 1 with rindex_shown 1 counts as
        // empty.
        if (!block && size - rindex_shown <= 0) {
            return nullptr;
        }
        while (size - rindex_shown <= 0 && !pktq->AbortRequest()) {
            cond.wait(lock);
        }
    }
    if (pktq->AbortRequest()) {
        return nullptr;
    }
    return peek();
}

void TFrameQueue::push() {
    // The writer moves windex without the lock; only size, which the reader checks, changes under
    // it, followed by the wake-up.
    if (++windex == max_size) {
        windex = 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ++size;
    cond.notify_one();
}

void TFrameQueue::next() {
    // With keep_last, only the first call keeps the item. rindex_shown stays 1 from then on, so
    // each later call frees the previously shown item, and the newly shown one stays at rindex.
    if (keep_last && !rindex_shown) {
        rindex_shown = 1;
        return;
    }
    unref_item(&queue[rindex]);
    if (++rindex == max_size) {
        rindex = 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    --size;
    cond.notify_one();
}

int TFrameQueue::nb_remaining() {
    std::lock_guard<std::mutex> lock(mutex);
    return size - rindex_shown;
}

void TFrameQueue::flush() {
    // Ends early on abort, leaving items in the ring for the destructor and unref_item to release.
    while (nb_remaining() > 0 && !pktq->AbortRequest()) {
        next();
    }
}

} // namespace quorvex
