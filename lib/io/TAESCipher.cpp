/*
 * Encrypts and decrypts 16-byte blocks in place with one AES-128 key, each block on its own. When
 * the processor has AES-NI, the constructor expands both key schedules with those instructions and
 * cryptBlocks applies them. Otherwise it loads the libraries and keeps two FFmpeg AES contexts,
 * one per direction, and Encrypt and Decrypt feed them in runs that fit an int count. The
 * destructor overwrites the expanded schedules.
 */
#include "io/TAESCipher.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "platform/Exception.h"

#include <cstring>
#include <immintrin.h>

namespace quorvex {

namespace {

#define QV_AES_TARGET __attribute__((target("aes,sse4.1")))

// One step of the AES-128 key expansion. The shuffle copies the assist's top word, which holds the
// substituted, rotated word with the round constant, into all four lanes. The three shifted XORs
// turn each word of the previous key into the running XOR of that word and the words before it.
QV_AES_TARGET inline __m128i expandStep(__m128i key, __m128i assist) {
    assist = _mm_shuffle_epi32(assist, 0xff);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

QV_AES_TARGET void expandKeys(const std::uint8_t* key, std::uint8_t* enc, std::uint8_t* dec) {
    __m128i rk[11];
    rk[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    rk[1] = expandStep(rk[0], _mm_aeskeygenassist_si128(rk[0], 0x01));
    rk[2] = expandStep(rk[1], _mm_aeskeygenassist_si128(rk[1], 0x02));
    rk[3] = expandStep(rk[2], _mm_aeskeygenassist_si128(rk[2], 0x04));
    rk[4] = expandStep(rk[3], _mm_aeskeygenassist_si128(rk[3], 0x08));
    rk[5] = expandStep(rk[4], _mm_aeskeygenassist_si128(rk[4], 0x10));
    rk[6] = expandStep(rk[5], _mm_aeskeygenassist_si128(rk[5], 0x20));
    rk[7] = expandStep(rk[6], _mm_aeskeygenassist_si128(rk[6], 0x40));
    rk[8] = expandStep(rk[7], _mm_aeskeygenassist_si128(rk[7], 0x80));
    rk[9] = expandStep(rk[8], _mm_aeskeygenassist_si128(rk[8], 0x1b));
    rk[10] = expandStep(rk[9], _mm_aeskeygenassist_si128(rk[9], 0x36));
    auto* e = reinterpret_cast<__m128i*>(enc);
    auto* d = reinterpret_cast<__m128i*>(dec);
    for (int i = 0; i < 11; ++i) {
        _mm_store_si128(e + i, rk[i]);
    }
    // Decryption uses the equivalent inverse cipher: the round keys in reverse order, with the
    // nine middle ones passed through InvMixColumns, so aesdec can use them unchanged.
    _mm_store_si128(d, rk[10]);
    for (int i = 1; i < 10; ++i) {
        _mm_store_si128(d + i, _mm_aesimc_si128(rk[10 - i]));
    }
    _mm_store_si128(d + 10, rk[0]);
}

template <bool Decrypt> QV_AES_TARGET inline __m128i round(__m128i x, __m128i k) {
    if constexpr (Decrypt) {
        return _mm_aesdec_si128(x, k);
    } else {
        return _mm_aesenc_si128(x, k);
    }
}

template <bool Decrypt> QV_AES_TARGET inline __m128i lastRound(__m128i x, __m128i k) {
    if constexpr (Decrypt) {
        return _mm_aesdeclast_si128(x, k);
    } else {
        return _mm_aesenclast_si128(x, k);
    }
}

// Eight independent blocks at a time keep the AES unit busy.
template <bool Decrypt>
QV_AES_TARGET void cryptBlocks(const std::uint8_t* keys, std::uint8_t* data, std::size_t blocks) {
    __m128i k[11];
    for (int i = 0; i < 11; ++i) {
        k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys) + i);
    }
    auto* p = reinterpret_cast<__m128i*>(data);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i x[8];
        for (int j = 0; j < 8; ++j) {
            // The data may be unaligned, so it is loaded with loadu, while the 16-byte-aligned key
            // schedule uses aligned loads.
            x[j] = _mm_xor_si128(_mm_loadu_si128(p + i + j), k[0]);
        }
        for (int r = 1; r < 10; ++r) {
            for (int j = 0; j < 8; ++j) {
                x[j] = round<Decrypt>(x[j], k[r]);
            }
        }
        for (int j = 0; j < 8; ++j) {
            _mm_storeu_si128(p + i + j, lastRound<Decrypt>(x[j], k[10]));
        }
    }
    // Fewer than eight blocks remain here and go one at a time: 19 blocks run as two groups of
    // eight and then three singles.
    for (; i < blocks; ++i) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(p + i), k[0]);
        for (int r = 1; r < 10; ++r) {
            x = round<Decrypt>(x, k[r]);
        }
        _mm_storeu_si128(p + i, lastRound<Decrypt>(x, k[10]));
    }
}

// av_aes_crypt takes an int count; larger runs are split.
constexpr std::size_t kMaxFFmpegBlocks = 1u << 24;

} // namespace

void TAESCipher::AESFree::operator()(AVAES* aes) const noexcept {
    // Frees only when both the context and the av_free entry point are set.
    if (aes && av_free) {
        av_free(aes);
    }
}

bool TAESCipher::HardwareAvailable() {
    static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return available;
}

TAESCipher::TAESCipher(const TAESKey& key, bool useHardware) {
    if (useHardware && HardwareAvailable()) {
        FHardware = true;
        expandKeys(key.data(), FEncKeys, FDecKeys);
        return;
    }
    LoadLibs();
    FEncCtx.reset(av_aes_alloc());
    FDecCtx.reset(av_aes_alloc());
    // The key size is given in bits, and the last argument picks encryption (0) or decryption (1).
    // If any step fails the constructor throws, and the members already built free whatever
    // contexts were allocated.
    if (!FEncCtx || !FDecCtx || av_aes_init(FEncCtx.get(), key.data(), 128, 0) < 0 ||
        av_aes_init(FDecCtx.get(), key.data(), 128, 1) < 0) {
        throw Exception("Cannot set up AES");
    }
}

TAESCipher::~TAESCipher() {
    // Volatile writes keep the compiler from dropping stores into arrays that are about to die;
    // both arrays have one size, so one loop clears them.
    volatile std::uint8_t* e = FEncKeys;
    volatile std::uint8_t* d = FDecKeys;
    for (std::size_t i = 0; i < sizeof(FEncKeys); ++i) {
        e[i] = 0;
        d[i] = 0;
    }
}

void TAESCipher::Encrypt(std::uint8_t* data, std::size_t blocks) {
    if (FHardware) {
        cryptBlocks<false>(FEncKeys, data, blocks);
        return;
    }
    while (blocks > 0) {
        // With 2^24 + 5 blocks this makes two calls, 2^24 blocks and then 5, each fitting the int
        // count; the null IV selects ECB.
        std::size_t n = blocks < kMaxFFmpegBlocks ? blocks : kMaxFFmpegBlocks;
        av_aes_crypt(FEncCtx.get(), data, data, static_cast<int>(n), nullptr, 0);
        data += n * 16;
        blocks -= n;
    }
}

void TAESCipher::Decrypt(std::uint8_t* data, std::size_t blocks) {
    if (FHardware) {
        cryptBlocks<true>(FDecKeys, data, blocks);
        return;
    }
    while (blocks > 0) {
        std::size_t n = blocks < kMaxFFmpegBlocks ? blocks : kMaxFFmpegBlocks;
        av_aes_crypt(FDecCtx.get(), data, data, static_cast<int>(n), nullptr, 1);
        data += n * 16;
        blocks -= n;
    }
}

} // namespace quorvex
