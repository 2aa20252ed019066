// Owning handles over C free functions: each object is freed once, through what the entry holds at release.
#include "platform/TFreeDeleter.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvex {

namespace {

struct FreeLog {
    int calls = 0;
    const int* last = nullptr;
};
FreeLog addressLog;
FreeLog valueLog;

void freeByAddress(int** object) {
    ++addressLog.calls;
    addressLog.last = *object;
    delete *object;
    *object = nullptr;
}

void freeByValue(int* object) {
    ++valueLog.calls;
    valueLog.last = object;
    delete object;
}

// Like an entry point bound at run time: null until a library is loaded.
void (*boundFreeByAddress)(int**) = nullptr;

} // namespace

TEST(FreeDeleter, FreesEachObjectOnceThroughTheFunctionOrTheEntryBoundAtRelease) {
    addressLog = {};
    valueLog = {};
    int* first = new int(1);
    int* second = new int(2);
    int* third = new int(3);
    {
        std::unique_ptr<int, TFreeByAddress<freeByAddress>> byAddress(first);
        std::unique_ptr<int, TFreeByValue<freeByValue>> byValue(second);
        // The handle exists before its free function is bound, as a member does before the libraries load.
        std::unique_ptr<int, TFreeByAddress<boundFreeByAddress>> byEntry(third);
        boundFreeByAddress = freeByAddress;
    }
    boundFreeByAddress = nullptr;
    EXPECT_EQ(addressLog.calls, 2);
    EXPECT_EQ(addressLog.last, first); // released in reverse order: the entry's object, then the first
    EXPECT_EQ(valueLog.calls, 1);
    EXPECT_EQ(valueLog.last, second);
}

} // namespace quorvex
