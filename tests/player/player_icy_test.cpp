// Internet radio: a local HTTP peer interleaves ICY title blocks into an MP3 stream; the player reports
// the station's header lines and the latest title.
#include "PlayerHarness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex {
namespace {

// A local internet radio is started for the player and its reports are checked. The Python script
// listens on a free loopback port, prints that port, and serves an MP3 file to each client. When
// the request carries "icy-metadata: 1", the reply announces a 4096-byte metadata interval, and a
// length-prefixed title block follows each full chunk. The test runs the script through TRadioPeer
// and opens the stream with icy=1. It checks that the station headers and the latest title are
// reported, and that closing clears both.
const char* kRadioScript = R"PY(
import socket, sys, threading
METAINT = 4096
data = open(sys.argv[1], 'rb').read()
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(16)
srv.settimeout(60)
print(srv.getsockname()[1], flush=True)

def block(text):
    body = text.encode()
    n = (len(body) + 15) // 16
    return bytes([n]) + body + b'\0' * (n * 16 - len(body))

def serve(c):
    try:
        req = b''
        while b'\r\n\r\n' not in req:
            d = c.recv(4096)
            if not d:
                return
            req += d
        icy = b'icy-metadata: 1' in req.lower()
        head = 'HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Quorvex Test Radio\r\nicy-genre: Testing\r\n'
        if icy:
            head += 'icy-metaint: %d\r\n' % METAINT
        c.sendall((head + '\r\n').encode())
        pos, n = 0, 0
        while pos < len(data):
            chunk = data[pos:pos + METAINT]
            c.sendall(chunk)
            pos += len(chunk)
            if icy and len(chunk) == METAINT:
                c.sendall(block("StreamTitle='First title';" if n == 0 else "StreamTitle='Second title';"))
                n += 1
    except OSError:
        pass
    finally:
        c.close()

while True:
    try:
        conn, _ = srv.accept()
    except socket.timeout:
        break
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

// The radio peer as a child process; stopped (by its pid) when destroyed.
class TRadioPeer {
public:
    explicit TRadioPeer(const std::string& mp3) {
        // The script is rewritten into the temporary directory on each run, so Python always runs
        // the text above.
        const std::string script = (playertest::TempDir() / "radio.py").string();
        std::ofstream(script) << kRadioScript;
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid = fork();
        // In the child, stdout goes to the pipe's write end, so the port number the script prints
        // reaches the parent.
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("python3", "python3", script.c_str(), mp3.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the parent's atexit handlers and stream
            // flushes in the forked copy.
            _exit(127);
        }
        close(fds[1]);
        out = fds[0]; // kept open while the peer runs, so that its writes never meet a closed pipe
        std::string line;
        // Reads until the first newline. It stops early on a 10 s poll timeout or end of file, and
        // the pid check skips reading when fork failed.
        while (pid > 0 && line.find('\n') == std::string::npos) {
            pollfd p{out, POLLIN, 0};
            char buf[32];
            if (poll(&p, 1, 10000) != 1) {
                break;
            }
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            line.append(buf, static_cast<std::size_t>(n));
        }
        // A missing or partial line gives atoi a value of 0, which the test's port check reports
        // as a peer that did not start.
        port = std::atoi(line.c_str());
    }
    ~TRadioPeer() {
        if (pid > 0) {
            // waitpid after SIGTERM reaps the child so no zombie is left behind.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            close(out);
        }
    }
    pid_t pid = -1;
    int out = -1;
    int port = 0;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PlayerIcy, TitlesAndStationHeadersOfAnInternetRadioStream) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetMainThread();
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 absent";
    }
    const std::string mp3 = playertest::MakeClip(
        "radio.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a libmp3lame -b:a 128k");
    ASSERT_FALSE(mp3.empty());
    TRadioPeer peer(mp3);
    ASSERT_GT(peer.port, 0) << "the radio peer did not start";

    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    // Without this option the request lacks the ICY header, so the script sends neither the
    // interval nor any title block.
    player.Options().Add("icy=1");
    player.OpenMovie("http://127.0.0.1:" + std::to_string(peer.port) + "/stream.mp3", false, true);
    EXPECT_NE(player.GetProtocol(), nullptr);
    EXPECT_TRUE(player.IsStreamed());
    const std::string headers = player.GetShoutcastMetaHeader();
    EXPECT_TRUE(Has(headers, "Quorvex Test Radio")) << headers;
    EXPECT_TRUE(Has(headers, "Testing")) << headers;
    // Only the first block says "First title" and every later one says "Second title", so this
    // waits until at least two full 4096-byte chunks were read.
    ASSERT_TRUE(PumpUntil([&] { return Has(player.GetShoutcastMeta(), "Second title"); }, 10))
        << "last title: " << player.GetShoutcastMeta();
    EXPECT_TRUE(Has(player.GetShoutcastMeta(), "StreamTitle="));
    player.CloseMovie();
    EXPECT_EQ(player.GetShoutcastMeta(), "");
    EXPECT_EQ(player.GetShoutcastMetaHeader(), "");
}

} // namespace
} // namespace quorvex
