#include "platform/TLocalFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace quorvex {

namespace {

// Protocols wrapped in one another deeper than this are not followed (FFmpeg has no such limit, but no
// real input nests this far).
constexpr int MaxNesting = 16;
// A concatf: list or a disc folder longer than this is not read further.
constexpr std::size_t MaxListed = 100000;

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

void Collect(std::string_view url, std::vector<std::string>& paths, int depth);

// subfile's options as FFmpeg reads them: after "subfile," a separator character, then key, value pairs each
// ended by it, the list ended by a doubled separator, then ":PATH".
void CollectSubfile(std::string_view url, std::vector<std::string>& paths, int depth) {
    std::string_view rest = url.substr(8); // after "subfile,"
    if (rest.empty()) {
        return;
    }
    const char sep = rest[0];
    std::size_t p = 1;
    for (;;) {
        const std::size_t key = rest.find(sep, p);
        if (key == std::string_view::npos || key == p) {
            p = key;
            break;
        }
        const std::size_t value = rest.find(sep, key + 1);
        if (value == std::string_view::npos) {
            p = std::string_view::npos;
            break;
        }
        p = value + 1;
    }
    if (p != std::string_view::npos && p + 1 < rest.size() && rest[p + 1] == ':') {
        Collect(rest.substr(p + 2), paths, depth + 1);
        return;
    }
    // FFmpeg refuses a malformed option list; counting what follows the last ':' as read costs nothing.
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        Collect(rest.substr(colon + 1), paths, depth + 1);
    }
}

void Collect(std::string_view url, std::vector<std::string>& paths, int depth) {
    if (url.empty() || depth > MaxNesting) {
        return;
    }
    if (StartsWithText(url, "subfile,")) {
        CollectSubfile(url, paths, depth);
        return;
    }
    std::size_t n = 0;
    while (n < url.size() && IsSchemeChar(url[n])) {
        ++n;
    }
    if (n == 0 || n == url.size() || url[n] != ':') {
        paths.emplace_back(url); // a plain path
        return;
    }
    const std::string scheme = Lower(url.substr(0, n));
    const std::string_view rest = url.substr(n + 1);
    if (scheme == "file" || scheme == "async" || scheme == "cache" || scheme == "crypto" ||
        scheme == "subfile") {
        Collect(rest, paths, depth + 1);
    } else if (scheme.rfind("crypto+", 0) == 0) {
        Collect(url.substr(7), paths, depth + 1);
    } else if (scheme == "concat") {
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = rest.find('|', start);
            Collect(rest.substr(start, bar == std::string_view::npos ? bar : bar - start), paths, depth + 1);
            if (bar == std::string_view::npos) {
                break;
            }
            start = bar + 1;
        }
    } else if (scheme == "concatf") {
        std::vector<std::string> lists;
        Collect(rest, lists, depth + 1);
        for (const std::string& list : lists) {
            paths.push_back(list);
            std::ifstream in(list);
            std::string line;
            for (std::size_t i = 0; i < MaxListed && std::getline(in, line); ++i) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                Collect(line, paths, depth + 1);
            }
        }
    }
    // Anything else (network protocols, pipe:, the library's own protocols) reads no file by name.
}

} // namespace

std::vector<std::string> TLocalFiles::PathsOfUrl(const std::string& url) {
    std::vector<std::string> paths;
    Collect(url, paths, 0);
    return paths;
}

void TLocalFiles::AddUrl(const std::string& url) {
    std::vector<std::string> paths = PathsOfUrl(url);
    // The URL as a path too: a reader that takes names literally (a file stream) opens that.
    if (!url.empty() && std::find(paths.begin(), paths.end(), url) == paths.end()) {
        paths.push_back(url);
    }
    for (std::string& path : paths) {
        FInputs.push_back({std::move(path), url});
    }
}

void TLocalFiles::AddTree(const std::string& path) {
    FInputs.push_back({path, path});
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        return;
    }
    std::filesystem::recursive_directory_iterator it(
        path, std::filesystem::directory_options::skip_permission_denied, ec);
    for (std::size_t count = 0;
         !ec && it != std::filesystem::recursive_directory_iterator() && count < MaxListed;
         it.increment(ec), ++count) {
        if (it->is_regular_file(ec)) {
            FInputs.push_back({it->path().string(), path});
        }
    }
}

bool TLocalFiles::SameFile(const std::string& a, const std::string& b) noexcept {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    try {
        std::error_code ea;
        std::error_code eb;
        const auto ca = std::filesystem::weakly_canonical(a, ea);
        const auto cb = std::filesystem::weakly_canonical(b, eb);
        return !ea && !eb && ca == cb;
    } catch (...) {
        return false; // out of memory: nothing to compare with
    }
}

const TLocalFiles::TInput* TLocalFiles::Find(const std::string& output) const {
    // The output as a path, and the file it names as a URL ("file:PATH").
    std::vector<std::string> outputs = PathsOfUrl(output);
    if (!output.empty() && std::find(outputs.begin(), outputs.end(), output) == outputs.end()) {
        outputs.push_back(output);
    }
    for (const std::string& path : outputs) {
        for (const TInput& input : FInputs) {
            if (SameFile(path, input.Path)) {
                return &input;
            }
        }
    }
    return nullptr;
}

std::string TLocalFiles::Refusal(const std::string& output) const {
    const TInput* input = Find(output);
    if (!input) {
        return {};
    }
    std::string text = "'" + output + "' is ";
    if (input->Path == input->Origin) {
        text += "the input '" + input->Origin + "'";
    } else {
        text += "the same file as '" + input->Path + "', which the input '" + input->Origin + "' reads";
    }
    return text + ": refusing to overwrite an input; choose another output name";
}

std::string TLocalFiles::WriteProtection(const std::string& output) {
    struct stat st {};
    if (output.empty() || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    const uid_t uid = ::geteuid();
    bool writable = false;
    if (uid != 0) {
        writable = ::access(output.c_str(), W_OK) == 0;
    } else if (uid == st.st_uid) {
        writable = (st.st_mode & S_IWUSR) != 0;
    } else {
        writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    if (writable) {
        return {};
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("the file is write-protected (mode ") + mode +
           "): make it writable (chmod u+w) or choose another output name";
}

} // namespace quorvex
