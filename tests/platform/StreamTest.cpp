/*
 * Checks TMemoryStream, TFileStream and THandleStream through their common stream calls: how Seek,
 * Position and Size behave past the end and before the start, and how the short-returning Read
 * differs from the throwing ReadBuffer. It also covers which exception type and message each
 * failure raises, 64-bit offsets in files, and whether a handle stream closes its descriptor. The
 * helpers ReadAll and MessageOf are shared by all the tests. ReadAll moves the stream's position,
 * so a test that reads twice must set the position again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/StreamErrors.h"
#include "platform/TFileStream.h"
#include "platform/THandleStream.h"
#include "platform/TMemoryStream.h"

using namespace quorvex;
using qvtest::TempDir;

namespace {

// Reads Size bytes starting from position 0 and leaves the position at the end. ReadBuffer throws
// if it cannot fill the buffer, so a wrong size fails loudly.
std::string ReadAll(TStream& s) {
    std::string out(static_cast<std::size_t>(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

// Returning "(no exception)" turns a call that should have thrown into a string mismatch in
// EXPECT_EQ, rather than a test that silently passes.
template <class Fn> std::string MessageOf(Fn fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

} // namespace

// After writing "ab" the position is 2, and seeking 3 from there gives 5 while the size stays 2,
// so Read returns 0. Writing "z" at 5 zero-fills bytes 2..4 and makes the size 6. A seek to before
// the start returns -1 and keeps the position at 6. Seeking -2 from the end of 6 gives 4.
TEST(PlatformMemoryStream, WritePastTheEndFillsTheGapWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("ab", 2);
    EXPECT_EQ(s.Seek(3, TSeekOrigin::soCurrent), 5);
    EXPECT_EQ(s.Size(), 2); // seeking alone does not grow
    char c = 'x';
    EXPECT_EQ(s.Read(&c, 1), 0);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(ReadAll(s), std::string("ab\0\0\0z", 6));
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
}

TEST(PlatformMemoryStream, ReadStopsAtTheEnd) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    s.SetPosition(3);
    char buf[8] = {};
    // Read returns only what is left: 2 of the 8 asked for from position 3. ReadBuffer instead
    // throws EReadError when it cannot get all 3 bytes.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(s.Read(buf, 8), 0);
    s.SetPosition(3);
    EXPECT_EQ(MessageOf([&] { s.ReadBuffer(buf, 3); }), "Stream read error");
    EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

// Clear releases the buffer as well as emptying the stream, so Memory becomes null. Growing with
// SetSize appends zero bytes.
TEST(PlatformMemoryStream, SetSizeKeepsPrefixAndZeroesGrowth) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetSize(3);
    EXPECT_EQ(ReadAll(s), "abc");
    s.SetSize(5);
    EXPECT_EQ(ReadAll(s), std::string("abc\0\0", 5));
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(PlatformMemoryStream, CopyFromZeroCopiesTheWholeSourceFromItsStart) {
    TMemoryStream src;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(7);
    TMemoryStream dst;
    dst.WriteBuffer(">", 1);
    // A count of 0 copies the whole source from its start, whatever its position (7 here). The
    // copy is appended at dst's own position, after ">".
    EXPECT_EQ(dst.CopyFrom(src, 0), 10);
    EXPECT_EQ(ReadAll(dst), ">0123456789");

    src.SetPosition(2);
    TMemoryStream part;
    // A positive count reads from the source's current position: 3 bytes from 2 give "234". Asking
    // for 5 bytes at position 8 leaves only 2 available, so it throws.
    EXPECT_EQ(part.CopyFrom(src, 3), 3);
    EXPECT_EQ(ReadAll(part), "234");
    src.SetPosition(8);
    EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
}

TEST(PlatformFileStream, OpenAndCreateFailuresCarryPathAndReason) {
    TempDir dir;
    const std::string missing = dir.File("missing.bin");
    // The message quotes the path and then appends the system's reason text.
    EXPECT_EQ(MessageOf([&] { TFileStream f(missing, fmOpenRead); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_THROW(TFileStream(missing, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    const std::string inMissingDir = dir.File("nodir/x.bin");
    EXPECT_EQ(MessageOf([&] { TFileStream f(inMissingDir, fmCreate); }),
              "Cannot create file \"" + inMissingDir + "\". No such file or directory");
    // A directory passes the existence check but still cannot be opened as a file stream.
    EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError); // a directory
}

TEST(PlatformFileStream, WritesReadsAndSeeksBeyondFourGigabytes) {
    TempDir dir;
    const std::string path = dir.File("big.bin");
    // 5 GiB plus 3 does not fit in 32 bits, so both seeks and sizes must carry 64-bit offsets for
    // these checks to hold.
    const std::int64_t far = (std::int64_t{5} << 30) + 3; // sparse: no real disk use
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("head", 4);
        EXPECT_EQ(f.Seek(far, TSeekOrigin::soBeginning), far);
        f.WriteBuffer("tail", 4);
        EXPECT_EQ(f.Size(), far + 4);
        EXPECT_EQ(f.Position(), far + 4);
    }
    // The writer's scope has ended, so the file is complete before it is reopened for reading.
    TFileStream f(path, fmOpenRead);
    EXPECT_EQ(f.FileName(), path);
    char buf[4];
    f.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "head");
    f.SetPosition(far);
    f.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    // At the end of the file Read returns 0 rather than throwing.
    EXPECT_EQ(f.Read(buf, 4), 0);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError); // opened read-only: an OS error, not a short write
}

TEST(PlatformFileStream, OpenWriteKeepsContentAndSetSizeTruncates) {
    TempDir dir;
    const std::string path = dir.File("f.txt");
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("abcdef", 6);
    }
    {
        // fmOpenWrite does not truncate, so "XY" overwrites only the first two bytes, giving
        // "XYcdef".
        TFileStream f(path, fmOpenWrite);
        f.WriteBuffer("XY", 2);
        char c;
        EXPECT_THROW(f.Read(&c, 1), EReadError); // write-only handle
    }
    TFileStream f(path, fmOpenReadWrite);
    EXPECT_EQ(ReadAll(f), "XYcdef");
    // SetSize shortens the file itself, and a read from the start then sees only "XYc".
    f.SetSize(3);
    EXPECT_EQ(ReadAll(f), "XYc");
}

TEST(PlatformHandleStream, PipeCannotSeekAndDoesNotOwnTheDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        THandleStream writer(fds[1]);
        writer.WriteBuffer("pipe", 4);
        // A pipe has no position or length, so both Seek and Size report -1.
        EXPECT_EQ(writer.Seek(0, TSeekOrigin::soCurrent), -1);
        EXPECT_EQ(writer.Size(), -1);
    }
    // F_GETFD succeeds after the writer is gone, so THandleStream left the descriptor open.
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), 0); // still open
    ::close(fds[1]);
    THandleStream reader(fds[0]);
    TMemoryStream copy;
    char buf[16];
    // Read returns 0 only once every write end is closed, which is why fds[1] is closed before
    // this loop.
    for (std::int32_t n; (n = reader.Read(buf, sizeof buf)) > 0;)
        copy.WriteBuffer(buf, n);
    EXPECT_EQ(ReadAll(copy), "pipe");
    ::close(fds[0]);
}

TEST(PlatformMemoryStream, FileRoundTripAndLoadFailureKeepsContents) {
    TempDir dir;
    TMemoryStream s;
    std::vector<char> data(100000);
    // The i * 7 pattern, truncated to char, makes the bytes vary, so the memcmp would catch
    // misplaced data.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    s.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    s.SaveToFile(dir.File("m.bin"));
    TMemoryStream loaded;
    loaded.LoadFromFile(dir.File("m.bin"));
    EXPECT_EQ(loaded.Position(), 0);
    ASSERT_EQ(loaded.Size(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(std::memcmp(loaded.Memory(), data.data(), data.size()), 0);
    // A failed load throws and leaves the earlier size and contents untouched.
    EXPECT_THROW(loaded.LoadFromFile(dir.File("none")), EFOpenError);
    EXPECT_EQ(loaded.Size(), static_cast<std::int64_t>(data.size()));
}
