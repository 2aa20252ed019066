// Reads an encrypted media file (see AESCrypt.h) and hands out the plain bytes.
#pragma once

#include "io/TAESCipher.h"
#include "platform/TFileStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {

// A read-only stream over an encrypted file: Read returns the decrypted bytes (the plain tail included),
// Seek and Size are those of the file, which equal the plain file's. Used by one thread at a time.
class TAVAESStream : public TFileStream {
public:
    // Opens AFileName with Mode (fmOpenRead...) and takes the key (AESKeyFromText). Throws the file
    // stream's open errors and the key error.
    TAVAESStream(const std::string& AFileName, std::uint16_t Mode, const std::string& AKey);
    ~TAVAESStream() override;

    // Reads in 256-byte chunks from the chunk that holds the position: when the request starts inside a
    // chunk and would end beyond the chunks one request covers, fewer bytes than asked are returned
    // (100 bytes at 200 give 56); callers read again. Returns 0 at or beyond the end (the position is
    // then unchanged). File read errors throw EReadError.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Throws Exception "no write support".
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Does nothing.
    virtual void DoDecrpyt(const std::string& Key, void* Data, std::int32_t Count);
    // Throws Exception "no encrypt support".
    virtual void DoEncrpyt(const std::string& Key, std::vector<std::uint8_t>& Data, std::int32_t Count);

private:
    // Reads exactly count bytes at the file offset or throws EReadError.
    void ReadAt(std::int64_t offset, std::uint8_t* out, std::int64_t count);
    // Copies the plain bytes [offset, offset + count) of the one block that holds them.
    void ReadPartialBlock(std::int64_t offset, std::uint8_t* out, std::int64_t count, std::int64_t fileSize);

    TAESCipher FPaes;
};

} // namespace quorvex
