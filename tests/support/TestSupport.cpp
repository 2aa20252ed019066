/*
 * Run starts a program without a shell, reads its stdout and stderr through two pipes until both
 * close, then reaps it. Ffmpeg and Ffprobe build on Run, and UndecodableMp4 makes a file with
 * Ffmpeg, then patches its bytes and writes them back. The build folders come from compile-time
 * macros. SilentServer owns one listening loopback socket, which Release or the destructor closes.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace qvtest {

CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult result;
    int outPipe[2];
    int errPipe[2];
    // The pipes are close-on-exec, so the child keeps only the copies placed on descriptors 1 and
    // 2. Any failure here returns exitCode -1 with empty output.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // With stdin on /dev/null, a child that reads input gets end of file instead of waiting
    // forever.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or read would never return 0 and the loop below would
    // never end.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    int open = 2;
    char buffer[65536];
    // Both pipes are polled together, so a child that fills one pipe cannot stall while the parent
    // waits on the other. A read of 0 or an error closes that pipe, and the loop stops once both
    // are closed.
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, as a shell does; for example,
    // SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

void Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult r = Run(argv);
    ASSERT_EQ(r.exitCode, 0) << "ffmpeg failed: " << r.err;
}

void UndecodableMp4(const std::string& file, TUndecodable what) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v",
            "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file});
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (what == TUndecodable::udUnknownCodec) {
        // The last "avc1" is the sample entry's; the first ones are brands of the file type box.
        const std::size_t tag = bytes.rfind("avc1");
        ASSERT_NE(tag, std::string::npos);
        bytes.replace(tag, 4, "qvxx");
    } else {
        const std::size_t data = bytes.find("mdat");
        ASSERT_NE(data, std::string::npos);
        // There must be 64 bytes after the 4-byte "mdat" type to overwrite.
        ASSERT_GT(bytes.size(), data + 4 + 64);
        bytes.replace(data + 4, 64, std::string(64, '\xff'));
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

nlohmann::json Ffprobe(const std::string& file) {
    CommandResult r = Run(
        {"ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams", "-show_chapters", file});
    if (r.exitCode != 0) {
        return nlohmann::json();
    }
    // With exceptions off, invalid JSON yields a discarded value instead of throwing.
    return nlohmann::json::parse(r.out, nullptr, false);
}

fs::path CorpusDir() {
    fs::path dir(QV_CORPUS_DIR);
    std::error_code ec;
    // The error_code overload makes an unreadable or missing folder give an empty path instead of
    // throwing.
    return fs::is_directory(dir, ec) ? dir : fs::path();
}

fs::path BuildLibDir() {
    return fs::path(QV_BUILD_LIB_DIR);
}

fs::path BuildBinDir() {
    return fs::path(QV_BUILD_BIN_DIR);
}

SilentServer::SilentServer() {
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back. On any
    // failure the test fails and Port() stays 0.
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FSocket, 4) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on the loopback interface";
        return;
    }
    FPort = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    Release();
}

void SilentServer::Release() {
    // Setting FSocket to -1 keeps the destructor from closing the socket a second time after
    // Release.
    if (FSocket >= 0) {
        close(FSocket);
        FSocket = -1;
    }
}

} // namespace qvtest
