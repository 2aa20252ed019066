// A run-time library binds all of its required entries or none, and leaves nothing behind when released.
#include "binding/TRuntimeLibrary.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {

namespace {

using TMathFn = double (*)(double);

// Each entry writes its bound address into one of these pointers, and Unload resets them to null.
TMathFn cosEntry = nullptr;
TMathFn sinEntry = nullptr;
TMathFn absentOptional = nullptr;
TMathFn absentRequired = nullptr;

RuntimeEntry entry(TMathFn& pointer, const char* symbol, bool optional) {
    // The entry stores the address of the caller's pointer as void**, so the library can write the
    // bound function into it.
    return {reinterpret_cast<void**>(&pointer), symbol, optional};
}

// This list has one required export, one optional export that is absent and one optional export
// that is present.
const RuntimeEntry completeEntries[] = {entry(cosEntry, "cos", false),
                                        entry(absentOptional, "qv_no_such_export", true),
                                        entry(sinEntry, "sin", true)};
// The missing export comes after bound ones, so a failure has something to undo.
const RuntimeEntry incompleteEntries[] = {entry(cosEntry, "cos", false), entry(sinEntry, "sin", true),
                                          entry(absentRequired, "qv_no_such_export", false)};

// Returns the Exception message from Load, or an empty string on success.
std::string loadError(TRuntimeLibrary& lib) {
    try {
        lib.Load();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

} // namespace

TEST(RuntimeLibrary, BindsRequiredAndPresentOptionalEntriesAndUnbindsThemAll) {
    TLibHandle published = nullptr;
    // The handle is also published through the given pointer, which follows every Load and Unload.
    TRuntimeLibrary lib("libm.so.6", completeEntries, &published);
    ASSERT_EQ(loadError(lib), "");
    ASSERT_TRUE(lib.Loaded());
    EXPECT_EQ(published, lib.Handle());
    ASSERT_NE(cosEntry, nullptr);
    ASSERT_NE(sinEntry, nullptr);
    EXPECT_EQ(cosEntry(0.0), 1.0);
    EXPECT_EQ(sinEntry(0.0), 0.0);
    // An absent optional export leaves its pointer null without failing the load.
    EXPECT_EQ(absentOptional, nullptr);

    lib.Unload();
    EXPECT_FALSE(lib.Loaded());
    EXPECT_EQ(published, nullptr);
    EXPECT_EQ(cosEntry, nullptr);
    EXPECT_EQ(sinEntry, nullptr);
}

TEST(RuntimeLibrary, FailureNamesTheFileOrExportAndLeavesNothingBound) {
    struct Case {
        const char* fileName;
        std::span<const RuntimeEntry> entries;
        std::string error;
    };
    for (const Case& c :
         {Case{"libm.so.6", incompleteEntries, "Load qv_no_such_export failed!"},
          Case{"/nonexistent/libqvnone.so", completeEntries, "Can not load /nonexistent/libqvnone.so"}}) {
        SCOPED_TRACE(c.fileName);
        TLibHandle published = nullptr;
        TRuntimeLibrary lib(c.fileName, c.entries, &published);
        // A second attempt meets the same state, so it reports the same error.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(loadError(lib), c.error);
            EXPECT_FALSE(lib.Loaded());
            EXPECT_EQ(published, nullptr);
            EXPECT_EQ(cosEntry, nullptr);
            EXPECT_EQ(sinEntry, nullptr);
            EXPECT_EQ(absentRequired, nullptr);
        }
    }
}

} // namespace quorvex
