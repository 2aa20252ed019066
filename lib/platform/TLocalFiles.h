// The files of this machine that a set of inputs reads, and whether an output would overwrite one of them.
// An FFmpeg input URL may wrap a file in protocols: file:, async:, cache:, crypto: / crypto+, subfile with
// its options (subfile,,start,N,end,M,,:PATH), concat: with its |-separated parts and concatf: with its list
// file; each names the files underneath. A disc reads its image, device or every file in its folder.
// Self-contained (standard library and POSIX only): the conversion engine compiles it too, so both judge URLs
// alike.
#pragma once

#include <string>
#include <vector>

namespace quorvex {

class TLocalFiles {
public:
    // One input file and the input, as given, that reads it.
    struct TInput {
        std::string Path;
        std::string Origin;
    };

    // Adds the local files url reads, and url itself taken as a path; network URLs, pipes and protocols
    // that wrap no file add nothing more. Relative paths count from the current folder.
    void AddUrl(const std::string& url);
    // Adds path itself (an image, a device) and, for a folder, every file under it.
    void AddTree(const std::string& path);

    // The input that output (a path, or a URL such as file:PATH) would overwrite, or nullptr: the same
    // device and inode when both exist (links and other spellings included), else the same canonical path.
    const TInput* Find(const std::string& output) const;

    // "" when output is none of the inputs, else the reason to refuse it, for a message ("'OUT' is the same
    // file as 'PATH', which input 'URL' reads: ...").
    std::string Refusal(const std::string& output) const;

    // The file system paths url reads (may repeat; bounded nesting).
    static std::vector<std::string> PathsOfUrl(const std::string& url);

    // "" when output may be written, else why not, for a message: an existing regular file whose mode bits
    // give the caller no write permission ("the file is write-protected (mode 444): ..."). Root is judged by
    // the bits too (the owner's when it owns the file, any write bit otherwise), although the kernel would
    // let it write: a file made read-only is not meant to be replaced.
    static std::string WriteProtection(const std::string& output);

    // True when a and b name the same file, as Find compares them.
    static bool SameFile(const std::string& a, const std::string& b) noexcept;

    const std::vector<TInput>& Inputs() const { return FInputs; }

private:
    std::vector<TInput> FInputs;
};

} // namespace quorvex
