// quorvex encrypt IN OUT (--key KEY | --key-file PATH)
#include "Commands.h"

#include "io/AESCrypt.h"
#include "platform/Exception.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace quorvex::cli {

std::string ReadKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw std::runtime_error("cannot read the key file '" + path + "'");
    }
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
        std::fprintf(stderr, "quorvex encrypt: %s\n", e.what());
        return 2;
    }
    try {
        EncryptFileByAES(files[0], files[1], *key);
    } catch (const Exception& e) {
        std::fprintf(stderr, "quorvex encrypt: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace quorvex::cli
