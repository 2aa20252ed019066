// The logger registry: which logger wants the messages of which thread.
#pragma once

#include "binding/IAVLogger.h"
#include "platform/MainThread.h" // CurrentThreadId

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvex {

// Map from an operating-system thread id to a logger. Components add an entry for each worker thread they
// start and remove it when the thread stops. Changes copy the entry list and publish the copy, so a walk
// (the log callback, on any thread) sees one consistent list without holding a lock while it calls the
// loggers, and a logger may change the registry from inside DoLog.
class TThreadMap {
public:
    using TEntry = std::pair<std::uint32_t, std::shared_ptr<IAVLogger>>;
    using TSnapshot = std::shared_ptr<const std::vector<TEntry>>;

    // Throws Exception "Duplicates not allowed" when the id is present already.
    void Add(std::uint32_t threadId, std::shared_ptr<IAVLogger> logger);
    // Removing an absent id does nothing.
    void Remove(std::uint32_t threadId);
    bool ContainsKey(std::uint32_t threadId) const;
    std::size_t Count() const;
    // The entries, ordered by thread id, as they were at the moment of the call.
    TSnapshot Entries() const;

private:
    mutable std::mutex FLock; // guards FEntries (the pointer, not the immutable list behind it)
    TSnapshot FEntries;
};

// Created when the component library starts and never destroyed, so FFmpeg threads that log during
// process exit still find it.
extern TThreadMap& ThreadMap;

// The operating-system id of the calling thread.
// Defined by the platform layer (platform/MainThread.h).
std::uint32_t CurrentThreadId();

} // namespace quorvex
