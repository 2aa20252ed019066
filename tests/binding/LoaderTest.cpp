// The run-time loader: what it loads from where, and what a failure leaves behind.
#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "platform/Exception.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Builds a versioned shared-object name such as libavutil.so.N from a stem and a major version.
std::string so(const char* stem, int major) {
    return std::string(stem) + ".so." + std::to_string(major);
}

// The list starts with libavutil, the name the failure messages expect. Index 4 is libavformat.
// The list is built once and then reused.
const std::vector<std::string>& ffmpegLibraries() {
    static const std::vector<std::string> names{
        so("libavutil", LIBAVUTIL_VERSION_MAJOR),     so("libswresample", LIBSWRESAMPLE_VERSION_MAJOR),
        so("libswscale", LIBSWSCALE_VERSION_MAJOR),   so("libavcodec", LIBAVCODEC_VERSION_MAJOR),
        so("libavformat", LIBAVFORMAT_VERSION_MAJOR), so("libavfilter", LIBAVFILTER_VERSION_MAJOR),
        so("libavdevice", LIBAVDEVICE_VERSION_MAJOR)};
    return names;
}

// A library folder with the system's FFmpeg, and the engine and shim of the build unless replaced.
void makeLibraryFolder(const fs::path& dir, const fs::path& shim) {
    // Each FFmpeg library is linked from the configured FFmpeg folder under the exact name the
    // loader asks for.
    for (const std::string& name : ffmpegLibraries()) {
        fs::create_symlink(fs::path(QV_FFMPEG_LIBDIR) / name, dir / name);
    }
    fs::create_symlink(qvtest::BuildLibDir() / "libqvengine.so", dir / "libqvengine.so");
    // The shim comes from the caller, so a folder can carry an incomplete shim while everything
    // else stays real.
    fs::create_symlink(shim, dir / "libqvffshim.so");
}

// Returns the loader's Exception message, or an empty string when loading succeeds. Any other
// exception type propagates.
std::string loadError() {
    try {
        LoadLibs();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

std::string fileOf(void* address) {
    Dl_info info{};
    // dladdr names the file that holds the address. canonical resolves symlinks, so a symlinked
    // folder compares equal to the real file. An address without a file gives an empty string.
    return dladdr(address, &info) && info.dli_fname ? fs::canonical(info.dli_fname).string() : "";
}

// A protocol with only a name is enough to be found by its scheme.
const URLProtocol testProtocol = [] {
    URLProtocol p{};
    p.name = "loadertest";
    return p;
}();

} // namespace

TEST(BindingLoader, LoadsBindsRegistersAndReloadsAfterUnload) {
    // The protocol is registered before loading. The reload further down finds it again, so the
    // registration survives UnloadLibs.
    AddStartupProtocol(&testProtocol);
    ASSERT_NO_THROW(LoadLibs());
    EXPECT_TRUE(AVLoaded);
    // All nine library handles must be set after a successful load.
    for (TLibHandle h : {AVUtilHandle, AVResampleHandle, AVScaleHandle, AVCodecHandle, AVFormatHandle,
                         FFShimHandle, AVFilterHandle, AVDeviceHandle, FFToolsHandle}) {
        EXPECT_NE(h, nullptr);
    }
    EXPECT_NE(avformat_open_input, nullptr);
    EXPECT_NE(ffurl_read, nullptr);
    EXPECT_NE(ffmpeg_main, nullptr);
    // qv_find_protocol matches the scheme before the colon and returns the registered object
    // itself.
    EXPECT_EQ(qv_find_protocol("loadertest:1"), &testProtocol);

    // A second call finds everything loaded and changes nothing.
    TLibHandle codec = AVCodecHandle;
    auto* open = avformat_open_input;
    LoadLibs();
    EXPECT_EQ(AVCodecHandle, codec);
    EXPECT_EQ(avformat_open_input, open);

    // Unloading clears the loaded flag, every handle and every bound entry pointer.
    UnloadLibs();
    EXPECT_FALSE(AVLoaded);
    EXPECT_EQ(AVUtilHandle, nullptr);
    EXPECT_EQ(FFToolsHandle, nullptr);
    EXPECT_EQ(avformat_open_input, nullptr);
    EXPECT_EQ(ffurl_read, nullptr);
    EXPECT_EQ(ffmpeg_main, nullptr);

    ASSERT_NO_THROW(LoadLibs());
    EXPECT_TRUE(AVLoaded);
    EXPECT_NE(avformat_open_input, nullptr);
    EXPECT_EQ(qv_find_protocol("loadertest:1"), &testProtocol);
    UnloadLibs();
}

TEST(BindingLoader, MissingLibraryNamesThePrefixedFile) {
    struct Case {
        std::string prefix;
        std::string expected;
    };
    const std::string avutil = ffmpegLibraries().front();
    for (const Case& c : {Case{"/nonexistent/", "Can not load /nonexistent/" + avutil},
                          // Put in front unchanged: without a trailing separator the names run together.
                          Case{"/nonexistent", "Can not load /nonexistent" + avutil}}) {
        // The prefix is put in front of each library name as it is, so the error names the exact
        // path that was tried.
        FFMPEG_DLL_PATH = c.prefix;
        EXPECT_EQ(loadError(), c.expected);
        EXPECT_FALSE(AVLoaded);
        // A failed load of the first library leaves no handle behind.
        EXPECT_EQ(AVUtilHandle, nullptr);
    }
    // Clearing the prefix restores the default search for the tests that follow.
    FFMPEG_DLL_PATH.clear();
}

TEST(BindingLoader, MissingEntryPointReleasesTheLibraryAndRepeatsTheError) {
    qvtest::TempDir broken;
    // This shim lacks ffurl_register_protocol, so binding fails only after the FFmpeg libraries
    // are loaded.
    makeLibraryFolder(broken.Path(), fs::path(QV_FAKE_DIR) / "missing-entry" / "libqvffshim.so");
    FFMPEG_DLL_PATH = broken.Path().string() + "/";

    EXPECT_EQ(loadError(), "Load ffurl_register_protocol failed!");
    EXPECT_FALSE(AVLoaded);
    EXPECT_NE(AVFormatHandle, nullptr); // loaded before the shim, stays loaded
    EXPECT_EQ(FFShimHandle, nullptr);   // released: no half-bound table
    EXPECT_EQ(ffurl_open_whitelist, nullptr);
    // The second attempt meets the same state, so it fails the same way instead of finding a
    // half-loaded shim.
    EXPECT_EQ(loadError(), "Load ffurl_register_protocol failed!");

    // With a complete shim the same process loads normally.
    qvtest::TempDir good;
    makeLibraryFolder(good.Path(), qvtest::BuildLibDir() / "libqvffshim.so");
    FFMPEG_DLL_PATH = good.Path().string() + "/";
    EXPECT_EQ(loadError(), "");
    EXPECT_TRUE(AVLoaded);
    EXPECT_NE(ffurl_register_protocol, nullptr);
    UnloadLibs();
    FFMPEG_DLL_PATH.clear();
}

TEST(BindingLoader, RefusesAnotherMajorVersion) {
    // This folder's libavutil reports one major version above the one this build targets.
    FFMPEG_DLL_PATH = std::string(QV_FAKE_DIR) + "/wrong-version/";
    const std::string message = loadError();
    EXPECT_EQ(message, "Library " + ffmpegLibraries().front() + " has major version " +
                           std::to_string(LIBAVUTIL_VERSION_MAJOR + 1) +
                           ", but this build needs major version " + std::to_string(LIBAVUTIL_VERSION_MAJOR));
    // The version check rejects the library before any entry is bound, so av_malloc stays null.
    EXPECT_EQ(AVUtilHandle, nullptr);
    EXPECT_EQ(av_malloc, nullptr);
    FFMPEG_DLL_PATH.clear();
}

TEST(BindingLoader, PrefersTheWorkingDirectoryOverThePrefix) {
    qvtest::TempDir cwd;
    // The working folder holds only the engine. The FFmpeg libraries must still come from the
    // prefix folder.
    fs::copy_file(qvtest::BuildLibDir() / "libqvengine.so", cwd.Path() / "libqvengine.so");
    qvtest::TempDir prefixed;
    makeLibraryFolder(prefixed.Path(), qvtest::BuildLibDir() / "libqvffshim.so");
    FFMPEG_DLL_PATH = prefixed.Path().string() + "/";
    fs::path previous = fs::current_path();
    // The working folder is restored before any assertion, so a failure cannot leave the process
    // inside the temporary folder.
    fs::current_path(cwd.Path());
    std::string error = loadError();
    fs::current_path(previous);
    ASSERT_EQ(error, "");
    // The engine's entry comes from the working folder, and avformat_open_input comes from the
    // FFmpeg folder, not from the prefixed symlink.
    EXPECT_EQ(fileOf(reinterpret_cast<void*>(ffmpeg_main)),
              fs::canonical(cwd.Path() / "libqvengine.so").string());
    EXPECT_EQ(fileOf(reinterpret_cast<void*>(avformat_open_input)),
              fs::canonical(fs::path(QV_FFMPEG_LIBDIR) / ffmpegLibraries()[4]).string());
    UnloadLibs();
    FFMPEG_DLL_PATH.clear();
}

TEST(BindingLoader, SafeGetProcAddressNamesTheMissingExport) {
    LoadLibs();
    try {
        // A missing export raises an Exception whose message names the symbol. A present export
        // returns its address.
        SafeGetProcAddress(AVUtilHandle, "no_such_entry_point");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Load no_such_entry_point failed!");
    }
    EXPECT_NE(SafeGetProcAddress(AVUtilHandle, "av_malloc"), nullptr);
    UnloadLibs();
}

} // namespace quorvex
