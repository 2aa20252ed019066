// AES-128 in electronic code book mode: the block cipher behind the encrypted media files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct AVAES;

namespace quorvex {

using TAESKey = std::array<std::uint8_t, 16>;

// The key schedules of one 128-bit key, for both directions. Uses the processor's AES instructions when
// it has them and FFmpeg's AES otherwise (loading the libraries then; their exceptions propagate). Not
// thread-safe; one object per stream.
class TAESCipher {
public:
    // useHardware false forces FFmpeg's implementation (for comparing both).
    explicit TAESCipher(const TAESKey& key, bool useHardware = true);
    ~TAESCipher();
    TAESCipher(const TAESCipher&) = delete;
    TAESCipher& operator=(const TAESCipher&) = delete;

    // Transforms blocks 16-byte blocks of data in place, each on its own.
    void Encrypt(std::uint8_t* data, std::size_t blocks);
    void Decrypt(std::uint8_t* data, std::size_t blocks);

    bool UsesHardware() const { return FHardware; }
    static bool HardwareAvailable();

private:
    struct AESFree {
        void operator()(AVAES* aes) const noexcept;
    };
    using AESPtr = std::unique_ptr<AVAES, AESFree>;

    bool FHardware = false;
    alignas(16) std::uint8_t FEncKeys[11 * 16] = {};
    alignas(16) std::uint8_t FDecKeys[11 * 16] = {};
    AESPtr FEncCtx; // FFmpeg contexts, only without the hardware path
    AESPtr FDecCtx;
};

} // namespace quorvex
