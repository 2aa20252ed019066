// FFmpeg's messages on their way to the registered loggers.
#include "binding/EntryPoints.h"
#include "binding/IAVLogger.h"
#include "binding/LogCallback.h"
#include "binding/TThreadMap.h"
#include "binding/avlib.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorvex;

namespace {

// The lock is needed because LogCallback may call DoLog from several threads at once, as the
// concurrency test does.
class RecordingLogger : public IAVLogger {
public:
    explicit RecordingLogger(int level) : FLevel(level) {}
    void DoLog(int level, const std::string& text) override {
        std::lock_guard lock(FLock);
        FMessages.emplace_back(level, text);
    }
    int GetLogLevel() override { return FLevel; }
    // Returns a copy, so callers can inspect it without holding the lock while logging continues.
    std::vector<std::pair<int, std::string>> Messages() {
        std::lock_guard lock(FLock);
        return FMessages;
    }

private:
    int FLevel;
    std::mutex FLock;
    std::vector<std::pair<int, std::string>> FMessages;
};

// This logger throws on every message, to show that one failing logger does not stop delivery to
// the others.
class ThrowingLogger : public IAVLogger {
public:
    void DoLog(int, const std::string&) override { throw std::runtime_error("logger failed"); }
    int GetLogLevel() override { return AV_LOG_DEBUG; }
};

// Packs the arguments into a va_list and calls LogCallback with a null context, the way FFmpeg's
// logging calls its callback.
void deliver(int level, const char* fmt, ...) {
    std::va_list vl;
    va_start(vl, fmt);
    LogCallback(nullptr, level, fmt, vl);
    va_end(vl);
}

// Registers loggers under made-up thread ids and removes them again.
class Registry {
public:
    void Add(std::uint32_t id, std::shared_ptr<IAVLogger> logger) {
        ThreadMap.Add(id, std::move(logger));
        FIds.push_back(id);
    }
    ~Registry() {
        for (std::uint32_t id : FIds) {
            ThreadMap.Remove(id);
        }
    }

private:
    std::vector<std::uint32_t> FIds;
};

} // namespace

TEST(BindingLog, LevelTableAndFiltering) {
    // Each enumerator maps to FFmpeg's numeric level. An out-of-range value such as 99 falls back
    // to the debug level 48.
    const std::pair<TAVLogLevel, int> table[] = {
        {llPanic, 0}, {llFatal, 8},    {llError, 16}, {llWarning, 24},
        {llInfo, 32}, {llVerbose, 40}, {llDebug, 48}, {static_cast<TAVLogLevel>(99), 48}};
    for (auto [level, expected] : table) {
        EXPECT_EQ(GetLogLevel(level), expected) << level;
    }

    // The logger's threshold is 16, so only levels 0, 8 and 16 of the five pass, which gives three
    // messages in order.
    auto logger = std::make_shared<RecordingLogger>(GetLogLevel(llError));
    Registry registry;
    registry.Add(1000001, logger);
    for (int level : {0, 8, 16, 24, 32}) {
        deliver(level, "level %d", level);
    }
    auto messages = logger->Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], std::make_pair(0, std::string("level 0")));
    EXPECT_EQ(messages[2], std::make_pair(16, std::string("level 16")));
}

TEST(BindingLog, TextIsBoundedTrimmedAndBlankMessagesAreDropped) {
    auto logger = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
    Registry registry;
    registry.Add(1000002, logger);

    // Text made only of whitespace, and empty text, reach no logger.
    deliver(AV_LOG_INFO, " \t\n");
    deliver(AV_LOG_INFO, "%s", "");
    EXPECT_TRUE(logger->Messages().empty());

    const std::string longText(3000, 'x');
    // The formatted text is 2 blanks, 3000 x and a newline. The cut keeps the blanks and 2046 x,
    // and trimming then removes the blanks.
    deliver(AV_LOG_INFO, "  %s\n", longText.c_str());
    deliver(AV_LOG_INFO, "[ctx] opened %s at %d\n", "file.mp4", 42);
    auto messages = logger->Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Cut to 2048 bytes first (two leading blanks included), then trimmed.
    EXPECT_EQ(messages[0].second, std::string(2046, 'x'));
    // The trailing newline is trimmed, and the format arguments are expanded before delivery.
    EXPECT_EQ(messages[1].second, "[ctx] opened file.mp4 at 42");
}

TEST(BindingLog, EveryEntryOnceAndAThrowingLoggerHurtsNobody) {
    // With no entry in ThreadMap, the message simply goes nowhere.
    deliver(AV_LOG_ERROR, "nobody listens"); // an empty registry: nothing happens

    auto twice = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
    auto once = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
    Registry registry;
    registry.Add(1000003, twice);
    registry.Add(1000004, std::make_shared<ThrowingLogger>());
    // The same logger under two ids is called once per entry, so it records the message twice. The
    // throwing entry between them does not block the entries that follow it.
    registry.Add(1000005, twice);
    registry.Add(1000006, once);
    deliver(AV_LOG_WARNING, "hello");
    EXPECT_EQ(twice->Messages().size(), 2u);
    EXPECT_EQ(once->Messages().size(), 1u);
}

TEST(BindingLog, RegistryRefusesDuplicatesAndIgnoresAbsentKeys) {
    auto logger = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
    // Adding an existing key raises "Duplicates not allowed". Removing a key that is no longer
    // present does nothing.
    ThreadMap.Add(1000007, logger);
    try {
        ThreadMap.Add(1000007, logger);
        FAIL() << "duplicate accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Duplicates not allowed");
    }
    ThreadMap.Remove(1000007);
    ThreadMap.Remove(1000007);
    EXPECT_FALSE(ThreadMap.ContainsKey(1000007));
}

TEST(BindingLog, ConcurrentRegistrationWhileLogging) {
    auto steady = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
    Registry registry;
    registry.Add(1000008, steady);

    constexpr int kMessagesPerThread = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // Each churn thread adds and at once removes a transient logger, so the map changes
        // throughout the logging.
        churn.emplace_back([&stop, t] {
            auto transient = std::make_shared<RecordingLogger>(AV_LOG_DEBUG);
            // Interleaved ids: the two threads never meet, however many rounds they make.
            for (std::uint32_t id = 2000000 + t; !stop; id += 2) {
                ThreadMap.Add(id, transient);
                ThreadMap.Remove(id);
            }
        });
    }
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t) {
        loggers.emplace_back([] {
            for (int i = 0; i < kMessagesPerThread; ++i) {
                deliver(AV_LOG_INFO, "message %d", i);
            }
        });
    }
    for (auto& t : loggers) {
        t.join();
    }
    // The churn stops only after all logging threads finish, so it overlaps the whole logging
    // period.
    stop = true;
    for (auto& t : churn) {
        t.join();
    }
    // The entry present throughout saw every message exactly once.
    EXPECT_EQ(steady->Messages().size(), 3u * kMessagesPerThread);
    // Every transient id has been removed, leaving only the steady entry.
    EXPECT_EQ(ThreadMap.Count(), 1u);
}

TEST(BindingLog, FfmpegMessagesArriveThroughTheInstalledCallback) {
    // LoadLibs puts LogCallback in place, so a direct ::av_log call reaches the registered
    // loggers.
    LoadLibs();
    auto logger = std::make_shared<RecordingLogger>(AV_LOG_WARNING);
    Registry registry;
    registry.Add(CurrentThreadId(), logger);
    ::av_log(nullptr, AV_LOG_ERROR, "probe %s failed: %d\n", "x", -2);
    ::av_log(nullptr, AV_LOG_VERBOSE, "too chatty\n");
    auto messages = logger->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(AV_LOG_ERROR, std::string("probe x failed: -2")));
}
