// AES block cipher, the encrypted file format and the decrypting file stream.
#include "IoTestSupport.h"

#include "io/AESCrypt.h"
#include "io/TAVAESStream.h"
#include "platform/Exception.h"
#include "platform/StreamErrors.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace quorvex;
using iotest::ReadAll;
using iotest::TempDir;
using iotest::WriteAll;

namespace {

// Turns pairs of hex digits into bytes; the loop needs i + 1 < size, so a lone last digit is
// dropped: "abc" gives {0xab}.
std::vector<unsigned char> Hex(const std::string& text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Copies exactly 16 bytes, so the input must hold at least 16.
TAESKey KeyOf(const std::vector<unsigned char>& bytes) {
    TAESKey key{};
    std::memcpy(key.data(), bytes.data(), 16);
    return key;
}

// Sixteen characters, the length AESKeyFromText accepts; the checks below show that 15 throw.
const char* const kKey = "7080913246573829";

} // namespace

// FIPS-197 appendix B and C.1, through the processor's instructions and through FFmpeg's AES.
TEST(IoAes, KnownAnswerVectors) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    } vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    // The hardware path runs only where the processor offers it, the software path always, and
    // each cipher must report the path it was built for.
    for (bool hardware : {true, false}) {
        if (hardware && !TAESCipher::HardwareAvailable()) {
            continue;
        }
        for (const Vector& v : vectors) {
            TAESCipher aes(KeyOf(Hex(v.key)), hardware);
            EXPECT_EQ(aes.UsesHardware(), hardware);
            // Nine copies: the eight-block path and the single-block path.
            std::vector<unsigned char> data;
            // Nine blocks, 144 bytes in all.
            for (int i = 0; i < 9; ++i) {
                auto block = Hex(v.plain);
                data.insert(data.end(), block.begin(), block.end());
            }
            // Encrypt and Decrypt take a count of 16-byte blocks, not of bytes.
            aes.Encrypt(data.data(), 9);
            for (int i = 0; i < 9; ++i) {
                EXPECT_EQ(std::vector<unsigned char>(data.begin() + i * 16, data.begin() + i * 16 + 16),
                          Hex(v.cipher))
                    << v.key << " block " << i << " hardware " << hardware;
            }
            aes.Decrypt(data.data(), 9);
            // Only the ninth block, at offset 128, is checked after decrypting back.
            EXPECT_EQ(std::vector<unsigned char>(data.begin() + 128, data.end()), Hex(v.plain));
        }
    }
}

TEST(IoAes, AESCryptLeavesTheTailAndNeedsSixteenKeyBytes) {
    TAESCipher aes(AESKeyFromText(kKey));
    auto data = iotest::Pattern(40);
    auto copy = data;
    // With 40 bytes, the two whole blocks (32 bytes) are encrypted and the 8-byte tail stays as it
    // was; the same call with false restores every byte.
    AESCrypt(aes, data.data(), 40, true);
    EXPECT_NE(0, std::memcmp(data.data(), copy.data(), 32));
    EXPECT_EQ(0, std::memcmp(data.data() + 32, copy.data() + 32, 8));
    AESCrypt(aes, data.data(), 40, false);
    EXPECT_EQ(data, copy);

    EXPECT_THROW(AESKeyFromText("0123456789abcde"), Exception);
    EXPECT_THROW(AESKeyFromText(""), Exception);
    // Ten characters are too few, so this throws, and the message must not contain the key text;
    // if it did not throw, nothing here would be checked.
    try {
        AESKeyFromText("secret-key");
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).find("secret-key"), std::string::npos)
            << "the key leaked into a message";
    }
    // Only the first 16 characters count, and the rest is ignored.
    EXPECT_EQ(AESKeyFromText("0123456789abcdefTAIL"), AESKeyFromText("0123456789abcdef"));
}

// The file format: every complete block on its own (checked against FFmpeg's AES), plain tail, same length.
TEST(IoAes, EncryptedFileFormat) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<unsigned char> plain;
        std::string key;
    };
    // Three identical blocks must encrypt to three identical blocks when every block is encrypted
    // on its own, with no chaining.
    std::vector<unsigned char> twins(48, 0x5a);
    // The empty and 15-byte files hold no whole block and must come out unchanged; 70000 bytes are
    // exactly 4375 blocks with no tail.
    Case cases[] = {
        {"1000 bytes", iotest::Pattern(1000), kKey},
        {"identical blocks", twins, kKey},
        {"empty", {}, kKey},
        {"one short tail", iotest::Pattern(15), kKey},
        {"long key", iotest::Pattern(70000), std::string(kKey) + "and more text"},
    };
    for (const Case& c : cases) {
        std::string in = dir.File("plain.bin");
        std::string out = dir.File("enc.bin");
        WriteAll(in, c.plain);
        EncryptFileByAES(in, out, c.key);
        auto enc = ReadAll(out);
        ASSERT_EQ(enc.size(), c.plain.size()) << c.name;
        // The reference is the software cipher with the first 16 key characters, which is what the
        // long-key case relies on.
        TAESCipher reference(AESKeyFromText(c.key.substr(0, 16)), false);
        // Rounds down to whole blocks: 1000 bytes give 992, leaving an 8-byte plain tail.
        std::size_t whole = c.plain.size() / 16 * 16;
        for (std::size_t off = 0; off < whole; off += 16) {
            unsigned char block[16];
            std::memcpy(block, c.plain.data() + off, 16);
            reference.Encrypt(block, 1);
            ASSERT_EQ(0, std::memcmp(block, enc.data() + off, 16)) << c.name << " at " << off;
        }
        EXPECT_TRUE(std::equal(enc.begin() + static_cast<long>(whole), enc.end(),
                               c.plain.begin() + static_cast<long>(whole)))
            << c.name;
    }
    auto enc = ReadAll(dir.File("enc.bin"));
    WriteAll(dir.File("plain.bin"), twins);
    // Encrypting the identical blocks again must give equal first and second encrypted blocks.
    EncryptFileByAES(dir.File("plain.bin"), dir.File("enc.bin"), kKey);
    enc = ReadAll(dir.File("enc.bin"));
    EXPECT_EQ(0, std::memcmp(enc.data(), enc.data() + 16, 16));
}

TEST(IoAes, EncryptFileErrors) {
    TempDir dir;
    WriteAll(dir.File("plain.bin"), iotest::Pattern(100));
    // A missing source gives EFOpenError, an uncreatable destination EFCreateError, and a short
    // key a plain Exception; none of the three leaves out.bin behind.
    EXPECT_THROW(EncryptFileByAES(dir.File("missing.bin"), dir.File("out.bin"), kKey), EFOpenError);
    EXPECT_THROW(EncryptFileByAES(dir.File("plain.bin"), dir.File("no/such/dir/out.bin"), kKey),
                 EFCreateError);
    EXPECT_THROW(EncryptFileByAES(dir.File("plain.bin"), dir.File("out.bin"), "short"), Exception);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// Progress is reported in pieces up to the source's size with the same output; a false answer stops the
// run and leaves no cut-off copy behind.
TEST(IoAes, EncryptFileReportsProgressAndCancels) {
    TempDir dir;
    const auto plain = iotest::Pattern(200000);
    WriteAll(dir.File("plain.bin"), plain);
    // The run without a callback gives the reference output that the reporting and replacing runs
    // must match.
    EncryptFileByAES(dir.File("plain.bin"), dir.File("ref.bin"), kKey);
    std::vector<std::int64_t> seen;
    EncryptFileByAES(dir.File("plain.bin"), dir.File("enc.bin"), kKey,
                     [&](std::int64_t done, std::int64_t total) {
                         EXPECT_EQ(total, 200000);
                         seen.push_back(done);
                         return true;
                     });
    // At least two reports, in nondecreasing order, the last equal to the 200000-byte size.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 200000);
    EXPECT_EQ(ReadAll(dir.File("enc.bin")), ReadAll(dir.File("ref.bin")));
    int calls = 0;
    // The callback answers true on its first call and false on its second, so the run must stop
    // after exactly two calls and throw.
    EXPECT_THROW(EncryptFileByAES(dir.File("plain.bin"), dir.File("cut.bin"), kKey,
                                  [&](std::int64_t, std::int64_t) { return ++calls < 2; }),
                 Exception);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.bin")));
    EXPECT_EQ(ReadAll(dir.File("plain.bin")), plain);

    // A file that was there keeps its content when the run is cancelled (also when named through a link), and
    // is replaced, permissions kept, when the run completes; nothing else is left in the folder.
    const std::vector<unsigned char> before(5000, 0x42);
    // old-link.bin points at old.bin; the loop names the destination directly, then through the
    // link.
    std::filesystem::create_symlink(dir.File("old.bin"), dir.File("old-link.bin"));
    for (const char* name : {"old.bin", "old-link.bin"}) {
        SCOPED_TRACE(name);
        WriteAll(dir.File("old.bin"), before);
        // Owner read and write only, so that a completed run can be checked to keep these
        // permissions rather than reset them.
        std::filesystem::permissions(dir.File("old.bin"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        calls = 0;
        EXPECT_THROW(EncryptFileByAES(dir.File("plain.bin"), dir.File(name), kKey,
                                      [&](std::int64_t, std::int64_t) { return ++calls < 2; }),
                     Exception);
        EXPECT_EQ(ReadAll(dir.File("old.bin")), before);
        EncryptFileByAES(dir.File("plain.bin"), dir.File(name), kKey);
        EXPECT_EQ(ReadAll(dir.File("old.bin")), ReadAll(dir.File("ref.bin")));
        // Writing through the link replaces the file it points at and leaves the link a link.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("old-link.bin")));
        EXPECT_EQ(std::filesystem::status(dir.File("old.bin")).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The five entries are plain.bin, ref.bin, enc.bin, old.bin and old-link.bin; cut.bin and any
    // temporary must be gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 5); // no temporary left
}

// A destination that is the source, however it is named, is refused and the source keeps every byte.
TEST(IoAes, EncryptFileIntoItselfIsRefused) {
    TempDir dir;
    const auto plain = iotest::Pattern(100000);
    WriteAll(dir.File("plain.bin"), plain);
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_symlink(dir.File("plain.bin"), dir.File("link.bin"));
    std::filesystem::create_hard_link(dir.File("plain.bin"), dir.File("hard.bin"));
    // Four names for one file: the plain path, a detour through sub/.., a symbolic link and a hard
    // link, which has its own path but the same file behind it.
    const std::string names[] = {dir.File("plain.bin"), dir.File("sub/../plain.bin"), dir.File("link.bin"),
                                 dir.File("hard.bin")};
    for (const std::string& dest : names) {
        try {
            EncryptFileByAES(dir.File("plain.bin"), dest, kKey);
            // Reached only when the call did not throw.
            ADD_FAILURE() << "encrypted into itself through " << dest;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("same file as the source"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadAll(dir.File("plain.bin")), plain) << "source changed through " << dest;
    }
    // The link as the source and the file as the destination: the same file again.
    EXPECT_THROW(EncryptFileByAES(dir.File("link.bin"), dir.File("plain.bin"), kKey), Exception);
    EXPECT_EQ(ReadAll(dir.File("plain.bin")), plain);
}

// Reading back in pieces of various sizes gives the plain file, tail included.
TEST(IoAes, StreamReadsPlainBytesInAnyPieces) {
    TempDir dir;
    auto plain = iotest::Pattern(10007);
    WriteAll(dir.File("plain.bin"), plain);
    EncryptFileByAES(dir.File("plain.bin"), dir.File("enc.bin"), kKey);
    // 10007 bytes are 625 blocks plus a 7-byte tail; the pieces range from one byte to more than
    // the whole file.
    for (int piece : {1, 7, 100, 256, 1000, 32768}) {
        TAVAESStream stream(dir.File("enc.bin"), fmOpenRead, kKey);
        EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(plain.size()));
        std::vector<unsigned char> got;
        std::vector<unsigned char> buf(static_cast<std::size_t>(piece));
        // The guard ends the loop in case Read never returns 0.
        for (int guard = 0; guard < 100000; ++guard) {
            std::int32_t n = stream.Read(buf.data(), piece);
            ASSERT_GE(n, 0);
            if (n == 0) {
                break;
            }
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(got, plain) << "pieces of " << piece;
    }
}

TEST(IoAes, StreamChunkRulesAndErrors) {
    TempDir dir;
    auto plain = iotest::Pattern(1000);
    WriteAll(dir.File("plain.bin"), plain);
    EncryptFileByAES(dir.File("plain.bin"), dir.File("enc.bin"), kKey);
    TAVAESStream stream(dir.File("enc.bin"), fmOpenRead, kKey);
    unsigned char buf[512];
    // 100 bytes at 200 reach into the chunk after the one read: only 56 come back.
    stream.Seek(200, TSeekOrigin::soBeginning);
    // A read stops at the 256-byte chunk boundary: 200 + 56 = 256.
    ASSERT_EQ(stream.Read(buf, 100), 56);
    EXPECT_EQ(0, std::memcmp(buf, plain.data() + 200, 56));
    EXPECT_EQ(stream.Position(), 256);
    // Beyond the end: 0, position unchanged.
    stream.Seek(5000, TSeekOrigin::soBeginning);
    EXPECT_EQ(stream.Read(buf, 10), 0);
    EXPECT_EQ(stream.Position(), 5000);
    // The stream is read-only: Write and DoEncrpyt both throw.
    EXPECT_THROW(stream.Write(buf, 1), Exception);
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(stream.DoEncrpyt(kKey, bytes, 0), Exception);
    EXPECT_THROW(TAVAESStream(dir.File("missing"), fmOpenRead, kKey), EFOpenError);
    // A short key throws at construction, before any read.
    EXPECT_THROW(TAVAESStream(dir.File("enc.bin"), fmOpenRead, "short"), Exception);
    // A wrong key is no error: the bytes are garbage.
    TAVAESStream wrong(dir.File("enc.bin"), fmOpenRead, "0000000000000000");
    ASSERT_EQ(wrong.Read(buf, 256), 256);
    EXPECT_NE(0, std::memcmp(buf, plain.data(), 256));
}
