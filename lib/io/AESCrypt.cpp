#include "io/AESCrypt.h"

#include "platform/Exception.h"
#include "platform/TFileStream.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace quorvex {

TAESKey AESKeyFromText(const std::string& keyText) {
    if (keyText.size() < 16) {
        throw Exception("AES key must be at least 16 bytes long");
    }
    TAESKey key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(keyText[i]);
    }
    return key;
}

void AESCrypt(TAESCipher& aes, void* buffer, std::int64_t length, bool encrypt) {
    if (length < 16) {
        return;
    }
    auto blocks = static_cast<std::size_t>(length / 16);
    auto* data = static_cast<std::uint8_t*>(buffer);
    if (encrypt) {
        aes.Encrypt(data, blocks);
    } else {
        aes.Decrypt(data, blocks);
    }
}

void EncryptFileByAES(const std::string& source, const std::string& dest, const std::string& keyText) {
    EncryptFileByAES(source, dest, keyText, TEncryptProgress());
}

namespace {

// Where the encrypted bytes go first. An existing regular file (also behind a link) is replaced only once the
// new content is complete: a failed or cancelled run leaves it as it was. Anything else (a new file, a
// device, a pipe) is written in place.
struct EncryptTarget {
    std::filesystem::path final;   // the file that holds the result in the end
    std::filesystem::path writing; // the file written now
    bool existed = false;
    bool viaTemporary = false;

    explicit EncryptTarget(const std::string& dest) : final(dest), writing(dest) {
        std::error_code ec;
        existed = std::filesystem::exists(dest, ec);
        if (!existed) {
            return;
        }
        const std::filesystem::path real = std::filesystem::canonical(dest, ec);
        if (ec || !std::filesystem::is_regular_file(real, ec)) {
            return;
        }
        std::string name =
            (real.parent_path() / ("." + real.filename().string() + ".partial-XXXXXX")).string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            throw Exception::Fmt("Cannot create a temporary file beside \"%s\"", dest);
        }
        close(fd);
        final = real;
        writing = name;
        viaTemporary = true;
    }

    // The run completed: the new content takes the old file's place and permissions.
    void Commit() {
        if (!viaTemporary) {
            return;
        }
        std::error_code ec;
        std::filesystem::permissions(writing, std::filesystem::status(final, ec).permissions(), ec);
        std::filesystem::rename(writing, final, ec);
        if (ec) {
            std::filesystem::remove(writing, ec);
            throw Exception::Fmt("Cannot replace \"%s\" with its encrypted copy", final.string());
        }
    }

    // The run failed: what this call made goes, what was there before stays.
    void Abandon() noexcept {
        std::error_code ec;
        if (viaTemporary || !existed) {
            std::filesystem::remove(writing, ec);
        }
    }
};

} // namespace

void EncryptFileByAES(const std::string& source, const std::string& dest, const std::string& keyText,
                      const TEncryptProgress& progress) {
    TAESCipher aes(AESKeyFromText(keyText));
    TFileStream in(source, fmOpenRead);
    // Creating dest truncates it: when it is the source (same path, another spelling, a link), the
    // source would be lost before a byte of it is read.
    std::error_code ec;
    if (std::filesystem::equivalent(source, dest, ec) && !ec) {
        throw Exception::Fmt(
            "Cannot encrypt \"%s\" into itself: the destination is the same file as the source", source);
    }
    EncryptTarget target(dest);
    try {
        TFileStream out(target.writing.string(), fmCreate);
        const std::int64_t total = progress ? in.Size() : 0;
        std::int64_t done = 0;
        // A multiple of 16, so blocks stay at offsets that are multiples of 16 until the final short read.
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
            std::int32_t got = 0;
            while (got < static_cast<std::int32_t>(buffer.size())) {
                std::int32_t n = in.Read(buffer.data() + got, static_cast<std::int32_t>(buffer.size()) - got);
                if (n <= 0) {
                    break;
                }
                got += n;
            }
            if (got == 0) {
                break;
            }
            AESCrypt(aes, buffer.data(), got, true);
            out.WriteBuffer(buffer.data(), got);
            done += got;
            if (progress && !progress(done, total)) {
                throw Exception("Encryption cancelled");
            }
            if (got < static_cast<std::int32_t>(buffer.size())) {
                break;
            }
        }
    } catch (...) {
        // A cut-off copy must not pass for the encrypted file, nor cost the file that was there.
        target.Abandon();
        throw;
    }
    target.Commit();
}

} // namespace quorvex
