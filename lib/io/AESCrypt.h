// The encrypted media file format: AES-128 (FIPS-197) on every complete 16-byte block at offsets 0, 16,
// 32, ..., each block on its own; the last length mod 16 bytes stay plain; the file keeps its length.
#pragma once

#include "io/TAESCipher.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quorvex {

// The AES key of a key text: its first 16 bytes (UTF-8), used as they are. A text of fewer than 16 bytes
// is refused with Exception "AES key must be at least 16 bytes long" (for encrypting and decrypting
// alike); the text itself never appears in a message.
TAESKey AESKeyFromText(const std::string& keyText);

// Encrypts (encrypt true) or decrypts the floor(length / 16) complete blocks of buffer in place; the
// last length mod 16 bytes are left unchanged.
void AESCrypt(TAESCipher& aes, void* buffer, std::int64_t length, bool encrypt);

// Writes the encrypted form of source to dest (created or truncated). Throws the file streams'
// exceptions for a missing source or a destination that cannot be created, and the key error above
// before any file is touched. A dest that is the source itself (however named or linked) is refused
// with Exception before it is opened, so the source stays intact, and so is a write-protected dest (see
// TAtomicOutputFile). The copy is written beside dest and takes its place only when complete: when writing
// fails, nothing new is left behind and an existing dest keeps its content.
void EncryptFileByAES(const std::string& source, const std::string& dest, const std::string& keyText);

// Called after each piece written with the bytes done and the source's size; false asks to stop.
using TEncryptProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// The same, reporting progress on the calling thread. When progress returns false the call throws
// Exception "Encryption cancelled" and leaves dest as a failed write does.
void EncryptFileByAES(const std::string& source, const std::string& dest, const std::string& keyText,
                      const TEncryptProgress& progress);

} // namespace quorvex
