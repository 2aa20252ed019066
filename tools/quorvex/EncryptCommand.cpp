// quorvex encrypt IN OUT (--key KEY | --key-file PATH)
#include "CommandHelp.h"
#include "Commands.h"
#include "TStopSignals.h"

#include "io/AESCrypt.h"
#include "platform/Exception.h"
#include "platform/TLocalFiles.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace quorvex::cli {

// Only the first line of the file is the key, read in binary mode; a file that cannot be opened or
// has no line at all throws, and RunEncrypt reports that as a usage error with exit code 2.
std::string ReadKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw std::runtime_error("cannot read the key file '" + path + "'");
    }
    // A key file saved with CRLF line endings would otherwise keep the '\r' as part of the key.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

int RunEncrypt(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::optional<std::string> key;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--key" || arg == "--key-file") {
                if (i + 1 >= args.size()) {
                    throw std::invalid_argument(arg + " needs a value");
                }
                // The ++i takes the value, so it is not seen again as a file; a later --key or
                // --key-file replaces an earlier one.
                key = arg == "--key" ? args[++i] : ReadKeyFile(args[++i]);
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw std::invalid_argument("unknown option " + arg);
            } else {
                files.push_back(arg);
            }
        }
        if (files.size() != 2) {
            throw std::invalid_argument("needs IN and OUT");
        }
        if (!key) {
            throw std::invalid_argument("--key or --key-file is missing");
        }
    } catch (const std::exception& e) {
        PrintUsageError("encrypt", e.what());
        return 2;
    }
    TLocalFiles inputs;
    inputs.AddUrl(files[0]);
    // The input is registered first so that any non-empty refusal of OUT stops the run with exit
    // code 1 before anything is written.
    if (const std::string refusal = inputs.Refusal(files[1]); !refusal.empty()) {
        std::fprintf(stderr, "quorvex encrypt: OUT %s\n", refusal.c_str());
        return 1;
    }
    // A stop signal ends the copy after the piece in hand; the partial copy beside OUT goes with it.
    TStopSignals signals;
    try {
        EncryptFileByAES(files[0], files[1], *key,
                         [](std::int64_t, std::int64_t) { return TStopSignals::Received() == 0; });
    } catch (const Exception& e) {
        // A stop ends the copy by making the callback return false, which reaches here as an
        // Exception; Received tells that apart from a real failure.
        if (TStopSignals::Received() != 0) {
            std::fprintf(stderr, "quorvex encrypt: stopped; '%s' was left as it was\n", files[1].c_str());
            return TStopSignals::ExitCode();
        }
        std::fprintf(stderr, "quorvex encrypt: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace quorvex::cli
