/*
 * Runs RTSP server programs for live tests, watches them, and speaks just enough RTSP to drive
 * them. TBackgroundProgram spawns a child with its standard output on a pipe and buffers that
 * output, so Line can return any line by index. The child is reaped in Wait, Terminate or the
 * destructor. Raw requests go over loopback sockets with read and write timeouts.
 * TInterleavedConnection splits one TCP stream into responses and '$'-framed packets, and
 * PlayToTheEndThenTearDown uses it to walk through DESCRIBE, SETUP, PLAY and keep-alives until an
 * RTCP BYE. Digest authorization is built on the local Md5Hex, and the /proc readers report a
 * process's memory and processor use.
 */
#include "RtspTestSupport.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Passed to posix_spawnp so each child inherits the current environment, including anything
// SetRtspEnvironment set before the spawn.
extern char** environ;

namespace qvtest {

// Overwrites both variables, so the last call wins. The registry file sits in the directory above
// BuildBinDir().
void SetRtspEnvironment() {
    const std::string registry = (BuildBinDir().parent_path() / "gst-registry.bin").string();
    setenv("GST_REGISTRY", registry.c_str(), 1);
    setenv("QV_RTSP_ADDRESS", "127.0.0.1", 1);
}

TBackgroundProgram::TBackgroundProgram(const std::vector<std::string>& argv) {
    int out[2];
    // On failure both FPid and FOut stay -1, so Line returns "" at once and Wait and Terminate
    // return FExit (-1).
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the descriptor dup2 creates lacks that flag, so only
    // standard output survives into the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard input comes from /dev/null, so the child never blocks reading a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The exec interface wants char*; the strings in argv outlive the spawn call, so their
        // buffers stay valid.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // The p variant searches PATH for args[0]. On failure no child holds the write end, so reads
    // on FOut soon report end of file.
    if (posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        FPid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end; otherwise reads would never see end of file after the
    // child exits.
    close(out[1]);
    FOut = out[0];
}

TBackgroundProgram::~TBackgroundProgram() {
    // Terminate returns FExit right away when the child was already reaped or never started. The
    // FPid check keeps SIGKILL from going to -1 in that case.
    if (Terminate(10000) == -1 && FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    if (FOut >= 0) {
        close(FOut);
    }
}

// All output stays in FBuffered, so lines already read can be asked for again and in any order. A
// line counts only once its newline has arrived.
std::string TBackgroundProgram::Line(std::size_t index, int timeoutMs) {
    // Where line index starts in the buffered output, or npos while fewer lines have come.
    const auto lineStart = [this, index]() -> std::size_t {
        // Skips index newlines. For FBuffered "a\nbc\n" and index 1, start becomes 2, and the
        // newline found at 4 makes the line "bc".
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            const std::size_t end = FBuffered.find('\n', start);
            if (end == std::string::npos) {
                return std::string::npos;
            }
            start = end + 1;
        }
        return start;
    };
    const auto complete = [&] {
        const std::size_t start = lineStart();
        return start != std::string::npos && FBuffered.find('\n', start) != std::string::npos;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads until the wanted line is complete, the deadline passes, or the pipe reports end of
    // file or an error.
    while (!complete() && FOut >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return "";
        }
        pollfd fd{FOut, POLLIN, 0};
        // A timed-out or interrupted poll just loops; the deadline check above ends the wait.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = read(FOut, buffer, sizeof buffer);
        // End of file means the program closed its output before printing that many lines.
        if (n <= 0) {
            return "";
        }
        FBuffered.append(buffer, static_cast<std::size_t>(n));
    }
    if (!complete()) {
        return "";
    }
    const std::size_t start = lineStart();
    return FBuffered.substr(start, FBuffered.find('\n', start) - start);
}

// Polls with WNOHANG every 10 ms instead of blocking, so the wait can be bounded. With timeoutMs 0
// it checks exactly once.
int TBackgroundProgram::Wait(int timeoutMs) {
    if (FPid <= 0) {
        return FExit;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            // Once the child is reaped, later calls return the cached FExit, because a second
            // waitpid on this pid would fail.
            FPid = -1;
            FExited = WIFEXITED(status);
            // A signal death is reported the way a shell does: 128 plus the signal number, so a
            // SIGTERM kill gives 143.
            FExit = FExited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return FExit;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int TBackgroundProgram::Terminate(int timeoutMs) {
    if (FPid <= 0) {
        return FExit;
    }
    // SIGTERM is sent only while the child still runs; the reaping itself happens in Wait.
    kill(FPid, SIGTERM);
    return Wait(timeoutMs);
}

TClientResult RunClient(int seconds, const std::vector<std::string>& argv) {
    // timeout sends SIGTERM after the given number of seconds and SIGKILL two seconds later if the
    // client is still alive.
    std::vector<std::string> full = {"timeout", "-k", "2", std::to_string(seconds)};
    full.insert(full.end(), argv.begin(), argv.end());
    CommandResult r = Run(full);
    return {r.exitCode, r.out, r.err};
}

// Binding port 0 lets the kernel choose an unused port, which getsockname then reads back. The
// socket closes again, so another process may take the port before the caller binds it. Returns -1
// when bind or getsockname fails.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

namespace {

// A TCP connection to 127.0.0.1:port whose reads and writes give up after timeoutSeconds, or -1.
int ConnectLoopback(int port, int timeoutSeconds) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval tv{timeoutSeconds, 0};
    // These timeouts make a stalled read or write fail instead of hanging, which ends every read
    // loop that uses this socket.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string RtspRequest(int port, const std::string& method, const std::string& url,
                        const std::string& extraHeaders, int timeoutSeconds) {
    const int fd = ConnectLoopback(port, timeoutSeconds);
    std::string response;
    if (fd >= 0) {
        // CSeq is always 1 because each request gets its own connection.
        std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: 1\r\n" + extraHeaders + "\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reads only up to the blank line that ends the head; any body is cut off by the final
            // substr.
            while (response.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                response.append(buffer, static_cast<std::size_t>(n));
            }
        }
        close(fd);
    }
    // When the connection ended or timed out before the blank line, find gives npos and whatever
    // arrived comes back unchanged. That is "" when nothing came.
    return response.substr(0, response.find("\r\n\r\n"));
}

namespace {

// One RTSP connection read as a stream of responses and interleaved packets.
class TInterleavedConnection {
public:
    // FFd is -1 when the connection failed; Send then returns false and Fill reports end of
    // stream.
    TInterleavedConnection(int port, int timeoutSeconds) : FFd(ConnectLoopback(port, timeoutSeconds)) {}
    ~TInterleavedConnection() {
        if (FFd >= 0) {
            close(FFd);
        }
    }
    TInterleavedConnection(const TInterleavedConnection&) = delete;
    TInterleavedConnection& operator=(const TInterleavedConnection&) = delete;

    bool Send(const std::string& method, const std::string& url, const std::string& headers) {
        const std::string request =
            method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++FSeq) + "\r\n" + headers + "\r\n";
        return FFd >= 0 && write(FFd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    }

    // The next response (head and body); interleaved packets before it are passed to onPacket. "" when the
    // connection ended first.
    template <class OnPacket> std::string Response(OnPacket onPacket) {
        for (;;) {
            // An interleaved frame is '$', a channel byte and a big-endian 16-bit length. For
            // example, bytes 2 and 3 of 0x01 0x2c give 300, so 304 bytes are consumed.
            if (!FBuffer.empty() && FBuffer[0] == '$') {
                if (FBuffer.size() >= 4) {
                    const std::size_t length =
                        (static_cast<std::uint8_t>(FBuffer[2]) << 8) | static_cast<std::uint8_t>(FBuffer[3]);
                    if (FBuffer.size() >= 4 + length) {
                        onPacket(static_cast<std::uint8_t>(FBuffer[1]), FBuffer.substr(4, length));
                        FBuffer.erase(0, 4 + length);
                        // Handles further buffered frames before reading more, so packets that
                        // arrived ahead of a response all reach onPacket in order.
                        continue;
                    }
                }
            } else if (const std::size_t end = FBuffer.find("\r\n\r\n"); end != std::string::npos) {
                const std::string head = FBuffer.substr(0, end);
                std::size_t body = 0;
                if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
                    // The number starts 16 characters past the match, just after "Content-Length:
                    // ". Without the header the body is taken as empty.
                    body = std::strtoul(head.c_str() + at + 16, nullptr, 10);
                }
                if (FBuffer.size() >= end + 4 + body) {
                    std::string response = FBuffer.substr(0, end + 4 + body);
                    FBuffer.erase(0, end + 4 + body);
                    return response;
                }
            }
            // Reached when the buffer holds only a partial frame or a partial response. Failure
            // means end of file, an error, or a read timeout.
            if (!Fill()) {
                return "";
            }
        }
    }

private:
    bool Fill() {
        char buffer[8192];
        const ssize_t n = FFd >= 0 ? read(FFd, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            return false;
        }
        FBuffer.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int FFd = -1;
    int FSeq = 0;
    std::string FBuffer;
};

// A header's value in a response head, or "".
std::string HeaderValue(const std::string& response, const std::string& name) {
    // Searching with the leading CRLF matches only at the start of a header line, never in the
    // status line. The match is case-sensitive.
    const std::size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return "";
    }
    // Skips the CRLF, the name and ": ". For "Session" that is 11 characters past the match.
    const std::size_t start = at + name.size() + 4;
    return response.substr(start, response.find("\r\n", start) - start);
}

// Whether a compound RTCP packet holds a BYE (packet type 203).
bool HoldsBye(const std::string& rtcp) {
    // Each RTCP packet gives its length in bytes 2 and 3 as 32-bit words minus one. A value of 6
    // therefore spans 28 bytes. The walk stops when fewer than 4 bytes are left.
    for (std::size_t at = 0; at + 4 <= rtcp.size();) {
        if (static_cast<std::uint8_t>(rtcp[at + 1]) == 203) {
            return true;
        }
        const std::size_t words =
            (static_cast<std::uint8_t>(rtcp[at + 2]) << 8) | static_cast<std::uint8_t>(rtcp[at + 3]);
        at += 4 * (words + 1);
    }
    return false;
}

} // namespace

TViewerResult PlayToTheEndThenTearDown(const std::string& url, std::chrono::milliseconds linger,
                                       int timeoutSeconds) {
    TViewerResult result;
    const std::size_t hostStart = url.find("://") + 3;
    const std::size_t colon = url.find(':', hostStart);
    const int port = std::atoi(url.c_str() + colon + 1);
    TInterleavedConnection connection(port, timeoutSeconds);
    bool bye = false;
    auto onPacket = [&bye](int channel, const std::string& data) {
        // SETUP below assigns channel 2i to RTP and 2i+1 to RTCP for stream i, so only odd
        // channels can carry a BYE.
        if (channel % 2 == 1 && HoldsBye(data)) {
            bye = true;
        }
    };
    if (!connection.Send("DESCRIBE", url, "Accept: application/sdp\r\n")) {
        return result;
    }
    const std::string description = connection.Response(onPacket);
    if (StatusOf(description) != 200) {
        return result;
    }
    std::string base = HeaderValue(description, "Content-Base");
    if (base.empty()) {
        // Without Content-Base, relative control attributes are resolved against the url plus a
        // slash.
        base = url + "/";
    }
    std::vector<std::string> controls;
    for (std::size_t at = description.find("a=control:"); at != std::string::npos;
         at = description.find("a=control:", at + 1)) {
        const std::string control =
            description.substr(at + 10, description.find_first_of("\r\n", at) - at - 10);
        if (control != "*") {
            controls.push_back(control.rfind("rtsp://", 0) == 0 ? control : base + control);
        }
    }
    std::string session;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * i) +
                                      "-" + std::to_string(2 * i + 1) + "\r\n";
        if (!connection.Send("SETUP", controls[i],
                             transport + (session.empty() ? "" : "Session: " + session + "\r\n"))) {
            return result;
        }
        const std::string reply = connection.Response(onPacket);
        if (StatusOf(reply) != 200) {
            return result;
        }
        // Keeps only the session id, so "abc;timeout=60" becomes "abc". The first SETUP goes
        // without a Session header, and later ones join the session it created.
        session = HeaderValue(reply, "Session").substr(0, HeaderValue(reply, "Session").find(';'));
    }
    // PLAY goes to the aggregate base URL, and it is attempted only when at least one stream was
    // set up.
    if (controls.empty() || !connection.Send("PLAY", base, "Session: " + session + "\r\n") ||
        StatusOf(connection.Response(onPacket)) != 200) {
        return result;
    }
    result.played = true;
    // Keep-alive requests until the end arrives; the packets in between pass through onPacket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!bye && std::chrono::steady_clock::now() < deadline) {
        // Each keep-alive response is read through onPacket, which is where bye gets set. The loop
        // ends on a BYE, at the deadline, or when the connection is lost.
        if (!connection.Send("GET_PARAMETER", base, "Session: " + session + "\r\n") ||
            connection.Response(onPacket).empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    result.byeReceived = bye;
    if (!bye) {
        return result;
    }
    std::this_thread::sleep_for(linger);
    if (connection.Send("TEARDOWN", base, "Session: " + session + "\r\n")) {
        // teardownStatus stays -1 when the send fails. A response that never comes is "", which
        // StatusOf also turns into -1.
        result.teardownStatus = StatusOf(connection.Response([](int, const std::string&) {}));
    }
    return result;
}

int StatusOf(const std::string& response) {
    // Needs the version prefix plus at least three status digits, 12 characters in all. For
    // "RTSP/1.0 401 Unauthorized", atoi at offset 9 gives 401.
    if (response.rfind("RTSP/1.0 ", 0) != 0 || response.size() < 12) {
        return -1;
    }
    return std::atoi(response.c_str() + 9);
}

std::string ChallengeParam(const std::string& header, const std::string& name) {
    // Takes the text between the quotes after name=, with no handling of escaped quotes. For
    // realm="cams", the result is cams.
    const std::size_t at = header.find(name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 2;
    return header.substr(start, header.find('"', start) - start);
}

std::string DigestAuthorizationFor(const std::string& realm, const std::string& nonce,
                                   const std::string& user, const std::string& password,
                                   const std::string& method, const std::string& uri) {
    // This is the Digest response without qop: it hashes user:realm:password, then method:uri,
    // then combines them with the nonce. No cnonce or nc fields are sent.
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    const std::string response = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
           uri + "\", response=\"" + response + "\"";
}

std::string DigestAuthorization(const std::string& challengeResponse, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& url) {
    // The request url serves as the digest uri, so it must match the url that the request itself
    // carries.
    return DigestAuthorizationFor(ChallengeParam(challengeResponse, "realm"),
                                  ChallengeParam(challengeResponse, "nonce"), user, password, method, url);
}

int SendBody(int port, const std::string& head, std::size_t bodyBytes, char fill, std::size_t* sent,
             int timeoutSeconds) {
    *sent = 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval tv{timeoutSeconds, 0};
    // Only a send timeout is set. A server that stops reading makes send fail after timeoutSeconds
    // and ends the loop.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        close(fd);
        return -1;
    }
    const std::string chunk(64 * 1024, fill);
    while (*sent < bodyBytes) {
        // Sends at most 64 KiB per call. A body of 100000 bytes goes out as 65536 bytes and then
        // 34464, and partial writes are counted through w.
        const std::size_t n = std::min(chunk.size(), bodyBytes - *sent);
        const ssize_t w = send(fd, chunk.data(), n, MSG_NOSIGNAL);
        if (w <= 0) {
            break;
        }
        *sent += static_cast<std::size_t>(w);
    }
    // The socket stays open even after a short send, so the caller can still read the server's
    // answer. The caller must close it.
    return fd;
}

namespace {

// The whole text of /proc/PID/NAME, or "".
std::string ReadProcFile(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    std::string text;
    // A file that cannot be opened, for example because the process has exited, yields "".
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    return text;
}

} // namespace

long ResidentKiB(pid_t pid) {
    const std::string status = ReadProcFile(pid, "status");
    const std::size_t at = status.find("VmRSS:");
    // atol skips the spaces after "VmRSS:" and stops at " kB", so the figure is already in KiB.
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

long CpuTicks(pid_t pid) {
    const std::string stat = ReadProcFile(pid, "stat");
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return -1;
    }
    std::vector<std::string> fields;
    // Skips ") " to land on the state field. Collected field k is then stat field k+3, so
    // fields[11] is utime and fields[12] is stime.
    std::size_t at = nameEnd + 2;
    while (at < stat.size() && fields.size() < 13) {
        const std::size_t end = std::min(stat.find(' ', at), stat.size());
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 13) {
        return -1;
    }
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

std::string Base64(const std::string& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each whole group of 3 bytes becomes 4 characters of 6 bits each. A group whose three bytes
    // are all zero yields "AAAA".
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        for (int k = 18; k >= 0; k -= 6) {
            out += table[(v >> k) & 63];
        }
    }
    // One byte left over gives two characters and "==", and two bytes give three characters and
    // "=". Empty input yields "".
    if (i + 1 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        out += std::string{table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v =
            (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
        out += std::string{table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// RFC 1321.
std::string Md5Hex(const std::string& data) {
    static const std::uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::string msg = data;
    // The padding appends 0x80, then zeros up to 56 mod 64, then the bit length as 8 little-endian
    // bytes. A 3-byte input thus becomes one 64-byte block, and a 56-byte input becomes two.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    msg += static_cast<char>(0x80);
    while (msg.size() % 64 != 56) {
        msg += '\0';
    }
    for (int i = 0; i < 8; ++i) {
        msg += static_cast<char>((bits >> (8 * i)) & 0xff);
    }
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t off = 0; off < msg.size(); off += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(msg.data() + off + static_cast<std::size_t>(i) * 4);
            // Each block is read as 16 little-endian 32-bit words.
            w[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            int g = 0;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // Rotates the four state words after each step; only b receives the newly mixed value.
            const std::uint32_t t = d;
            d = c;
            c = b;
            const std::uint32_t x = a + f + K[i] + w[g];
            b = b + ((x << R[i]) | (x >> (32 - R[i])));
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The digest is each state word written low byte first as two lowercase hex digits, 32
    // characters in all.
    for (std::uint32_t v : h) {
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (v >> (8 * i)) & 0xff;
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace qvtest
