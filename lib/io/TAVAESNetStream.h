// Reads an encrypted resource (see AESCrypt.h) through a nested FFmpeg connection.
#pragma once

#include "io/TAESCipher.h"
#include "platform/TStream.h"

#include <cstdint>
#include <string>
#include <vector>

struct URLContext;

namespace quorvex {

// A read-only stream over an encrypted resource named by an FFmpeg URL (http, ...). It opens nothing
// itself: when FFmpeg opens the stream: URL of this object, the stream: protocol opens Url() as a nested
// connection and hands it over with SetHandle; the connection is closed (and the handle stale) when that
// URL is closed. Read by the one thread that drives FFmpeg for the stream: URL.
class TAVAESNetStream : public TStream {
public:
    // Takes the key (AESKeyFromText; its error propagates).
    TAVAESNetStream(const std::string& AUrl, const std::string& AKey);
    ~TAVAESNetStream() override;

    const std::string& Url() const { return FUrl; }
    // Called by the stream: protocol; the connection stays owned by it.
    void SetHandle(URLContext* AHandle) { FHandle = AHandle; }

    // Reads whole 256-byte chunks from the chunk that holds the position, each filled completely. A
    // request that meets the end of the resource returns AVERROR_EOF and delivers nothing of it (so the
    // last size mod 256 bytes are never delivered); another failure of the connection is returned as
    // its negative FFmpeg code; AVERROR(EIO) without a connection.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Throws Exception "no write support".
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    // The connection's seek; the connection's negative code on failure, -1 without a connection.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    // The resource's size as the connection reports it, or a negative value.
    std::int64_t GetSize() override;

    // Does nothing.
    virtual void DoDecrpyt(const std::string& Key, void* Data, std::int32_t Count);
    // Throws Exception "no encrypt support".
    virtual void DoEncrpyt(const std::string& Key, std::vector<std::uint8_t>& Data, std::int32_t Count);

private:
    URLContext* FHandle = nullptr; // not owned
    std::string FUrl;
    TAESCipher FPaes;
    std::vector<std::uint8_t> FCache; // the chunks of one request
};

} // namespace quorvex
