#include "io/AESCrypt.h"

#include "platform/Exception.h"
#include "platform/TAtomicOutputFile.h"
#include "platform/TFileStream.h"

#include <filesystem>
#include <system_error>
#include <vector>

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
    // The encrypted bytes go beside dest first: a failed or cancelled run leaves what was there.
    TAtomicOutputFile target(dest);
    {
        TFileStream out(target.Path(), fmCreate);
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
    }
    target.Commit();
}

} // namespace quorvex
