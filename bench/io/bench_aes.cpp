// Decryption throughput of TAVAESStream against `openssl enc -d -aes-128-ecb -nopad` on the same bytes.
//
// usage: bench_aes [MEGABYTES] (default 200). Writes a random file of that size and its encrypted form
// into a temporary folder, reads the encrypted file through TAVAESStream in 32 KiB requests and lets
// openssl decrypt the same file to /dev/null; the best of three runs of each is reported.
#include "io/AESCrypt.h"
#include "io/TAVAESStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

// The same 16 characters are the key on both sides: EncryptFileByAES and TAVAESStream take the
// string itself, and the loop further down hex-encodes its bytes for openssl's -K.
const char* const kKey = "7080913246573829";

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 from atol and is rejected below together with negatives;
    // sizes are in MiB, so the default 200 gives 209715200 bytes.
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const std::int64_t size = static_cast<std::int64_t>(megabytes) * 1024 * 1024;
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer; afterwards pattern names the folder it made.
    std::string pattern = (fs::temp_directory_path() / "qv-bench-aes-XXXXXX").string();
    // The size check comes first, so no folder is made for a size of zero or less.
    if (megabytes <= 0 || !mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench_aes: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path dir = pattern;
    const std::string plain = (dir / "plain.bin").string();
    const std::string enc = (dir / "enc.bin").string();
    int rc = 0;
    try {
        {
            std::ofstream out(plain, std::ios::binary);
            // The fixed seed writes the same plain bytes on every run.
            std::mt19937_64 rng(42);
            // Each refill makes 65536 values, which is 512 KiB; n clips the last write so the file
            // holds exactly size bytes.
            std::vector<std::uint64_t> block(1 << 16);
            for (std::int64_t written = 0; written < size;) {
                for (auto& v : block) {
                    v = rng();
                }
                auto n = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(block.size() * 8));
                out.write(reinterpret_cast<const char*>(block.data()), n);
                written += n;
            }
        }
        // Encryption happens once, outside any timing.
        EncryptFileByAES(plain, enc, kKey);

        std::vector<std::uint8_t> buffer(32768);
        double best = 1e30;
        std::int64_t total = 0;
        for (int run = 0; run < 3; ++run) {
            // A fresh stream for each run starts reading at the beginning, and opening it happens
            // before the clock starts.
            TAVAESStream stream(enc, fmOpenRead, kKey);
            total = 0;
            auto start = std::chrono::steady_clock::now();
            for (;;) {
                std::int32_t n = stream.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
                if (n <= 0) {
                    break;
                }
                total += n;
            }
            // Keeping the minimum of the three runs reports the fastest one.
            best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
        }
        // Only the last run's byte count is checked; a mismatch marks failure, but the figures are
        // still printed.
        if (total != size) {
            std::fprintf(stderr, "bench_aes: read %lld of %lld bytes\n", static_cast<long long>(total),
                         static_cast<long long>(size));
            rc = 1;
        }

        std::string hexKey;
        for (int i = 0; i < 16; ++i) {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", static_cast<unsigned char>(kKey[i]));
            hexKey += two;
        }
        // The encrypted path is wrapped in single quotes for the shell that std::system starts,
        // and the shell's and openssl's start-up fall inside the timed interval.
        const std::string command =
            "openssl enc -d -aes-128-ecb -nopad -K " + hexKey + " -in '" + enc + "' -out /dev/null";
        double bestPeer = 1e30;
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            // On the first failure the loop stops, and rc = 1 suppresses the openssl and ratio
            // lines.
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "bench_aes: openssl failed (is it installed?)\n");
                rc = 1;
                break;
            }
            bestPeer = std::min(bestPeer, seconds(std::chrono::steady_clock::now() - start));
        }
        const double mb = static_cast<double>(size) / 1e6;
        std::printf("file: %ld MiB, TAVAESStream in 32 KiB reads (%s AES)\n", megabytes,
                    TAESCipher::HardwareAvailable() ? "processor" : "FFmpeg");
        std::printf("TAVAESStream: %8.1f MB/s\n", mb / best);
        if (rc == 0) {
            std::printf("openssl:      %8.1f MB/s\n", mb / bestPeer);
            // Above 1 means TAVAESStream is faster; for example, 0.5 s against openssl's 1.0 s
            // prints 2.00.
            std::printf("ratio:        %8.2f (TAVAESStream / openssl)\n", bestPeer / best);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_aes: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(dir, ec);
    return rc;
}
