/*
 * Feeds one stream into another from a worker thread, one chunk per interval. A mutex guards the
 * stop flag, and a condition variable lets Stop cut a pause short.
 */
#include "TAsyncFeeder.h"

#include "platform/TStream.h"

#include <vector>

namespace quorvex::lumivane {

void TAsyncFeeder::Start(TStream& source, TStream& target, std::chrono::milliseconds interval) {
    // Any earlier run is stopped and joined before the flag is cleared, so only one thread uses
    // the feeder at a time.
    Stop();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = false;
    }
    FThread = std::thread([this, s = &source, t = &target, interval] { Run(s, t, interval); });
}

void TAsyncFeeder::Stop() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TAsyncFeeder::Run(TStream* source, TStream* target, std::chrono::milliseconds interval) {
    std::vector<char> chunk(kChunkBytes);
    try {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(FMutex);
                if (FStop) {
                    return;
                }
            }
            // At 91280 bytes per default 1000 ms, the reader sees about 89 KiB per second; a read
            // of 0 or less ends the feed.
            const std::int32_t got = source->Read(chunk.data(), kChunkBytes);
            if (got <= 0) {
                return;
            }
            target->Write(chunk.data(), got);
            std::unique_lock<std::mutex> lock(FMutex);
            // wait_for returns true only when Stop has set the flag, so the feed ends without
            // waiting out the interval.
            if (FWake.wait_for(lock, interval, [this] { return FStop; })) {
                return;
            }
        }
    } catch (...) {
        // A failing stream ends the feed; the reader then meets the end of the data.
    }
}

} // namespace quorvex::lumivane
