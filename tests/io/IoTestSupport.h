// Helpers of the I/O tests: temporary folders, fixtures made with the ffmpeg tool, a local HTTP server.
#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace iotest {

namespace fs = std::filesystem;

using qvtest::TempDir;

// Reads the whole file as bytes through stream-buffer iterators; a file that cannot be opened
// yields an empty vector.
inline std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file; failures are not reported, so a path in a missing folder just
// leaves no file.
inline void WriteAll(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Bytes 0, 1, 2, ... (mod 251, so 16-byte blocks differ).
inline std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The value wraps to 0 every 251 bytes, and 251 is not a multiple of 16, so block starts
        // shift: block 1 starts with 16, block 16 with 256 % 251 = 5.
        data[i] = static_cast<unsigned char>(i % 251);
    }
    return data;
}

// A short MP4 (testsrc2 + sine) made with the ffmpeg tool; false when the tool fails.
inline bool MakeMp4(const std::string& path, double seconds = 1) {
    // The path is quoted for the shell, stdin comes from /dev/null so the tool never waits on
    // input, -y overwrites and -shortest ends at the shorter input.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=duration=" + std::to_string(seconds) + " -c:v mpeg4 -c:a aac -shortest '" + path +
        "' </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The test HTTP server (http_server.py) on 127.0.0.1, stopped by its process id.
class HttpServer {
public:
    HttpServer(const std::string& root, const std::string& mode) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The child's standard output becomes the pipe's write end, so the port the script
            // prints reaches the parent.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/http_server.py";
            execlp("python3", "python3", script.c_str(), root.c_str(), mode.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only when execlp fails; _exit leaves the parent's buffers and exit handlers
            // untouched.
            _exit(127);
        }
        // Closing the parent's write end lets fscanf see end of file if the child exits without
        // printing, instead of blocking forever.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        // A failed fdopen or no number leaves port_ at 0.
        if (!out || std::fscanf(out, "%d", &port_) != 1) {
            port_ = 0;
        }
        if (out) {
            std::fclose(out);
        }
    }
    ~HttpServer() {
        // pid_ stays -1 when fork fails; waitpid reaps the killed child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    int Port() const { return port_; }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace iotest
