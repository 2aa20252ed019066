#include "DvdTestDisc.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qvtest {

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file) : FFd(::open(file.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (FFd >= 0) {
            ::flock(FFd, LOCK_EX);
        }
    }
    ~FileLock() {
        if (FFd >= 0) {
            ::flock(FFd, LOCK_UN);
            ::close(FFd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int FFd;
};

} // namespace

DvdTestDisc TestDisc() {
    const std::filesystem::path script =
        std::filesystem::path(QV_SOURCE_DIR) / "tests/disc/make-test-disc.sh";
    const std::filesystem::path out = BuildBinDir().parent_path() / "testdisc";
    std::filesystem::create_directories(out);
    FileLock lock(out / ".lock");
    const std::string wanted = readAll(script);
    const std::filesystem::path stamp = out / "made-by.sh";
    DvdTestDisc disc{out / "disc", out / "disc.iso"};
    if (std::filesystem::exists(disc.iso) && readAll(stamp) == wanted) {
        return disc;
    }
    std::filesystem::remove(stamp);
    CommandResult r = Run({"bash", script.string(), out.string()});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "authoring the test disc failed: " << r.err;
        return {};
    }
    std::ofstream(stamp, std::ios::binary) << wanted;
    return disc;
}

std::filesystem::path HostileManagerDisc(const std::filesystem::path& to) {
    const DvdTestDisc disc = TestDisc();
    std::filesystem::copy(disc.folder, to, std::filesystem::copy_options::recursive);
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
        const std::filesystem::path file = to / "VIDEO_TS" / name;
        std::string bytes = readAll(file);
        auto be = [&bytes](std::size_t at, int size) {
            std::uint32_t v = 0;
            for (int i = 0; i < size; ++i) {
                v = v << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
            }
            return static_cast<std::size_t>(v);
        };
        // The manager's header holds the first-play chain's byte offset at 0x84; the chain holds its command
        // table's offset at 0xE4; the table counts pre-, post- and cell commands in three 16-bit fields.
        const std::size_t chain = be(0x84, 4);
        const std::size_t table = chain + be(chain + 0xE4, 2);
        EXPECT_GT(table, chain) << name << " has no first-play command table to patch";
        bytes.at(table + 4) = static_cast<char>(0x94);
        bytes.at(table + 5) = static_cast<char>(0x00);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    return to;
}

} // namespace qvtest

// Sanitizer builds: libdvdread itself asks calloc for absurd sizes on scribbled tables (and handles the null
// it gets in a normal build). Its small leak on a path that is no disc is suppressed with the other system
// libraries' (tests/support/TestMain.cpp).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
