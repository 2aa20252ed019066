// Helpers of the RTSP tests: a server program run in the background, clients under a time limit, a small
// raw RTSP client with Digest authentication.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qvtest {

// Points GStreamer at a plugin registry in the build tree and the servers at 127.0.0.1 (for every
// process started afterwards).
void SetRtspEnvironment();

// A program running in the background; its standard output's first line is read by FirstLine.
// Destruction sends SIGTERM and waits at most 10 s (then SIGKILL).
class TBackgroundProgram {
public:
    explicit TBackgroundProgram(const std::vector<std::string>& argv);
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    // The first line of standard output, or "" when none came within timeoutMs.
    std::string FirstLine(int timeoutMs) { return Line(0, timeoutMs); }
    // Line index (from 0) of standard output, or "" when it did not come within timeoutMs.
    std::string Line(std::size_t index, int timeoutMs);
    // Sends SIGTERM and waits at most timeoutMs; the exit code, or -1 when it did not end in time.
    int Terminate(int timeoutMs);
    // Waits at most timeoutMs for the program to end on its own; the exit code or -1.
    int Wait(int timeoutMs);
    pid_t Pid() const { return FPid; }
    // True once the program has ended by calling exit (not killed by a signal it left unhandled).
    bool Exited() const { return FExited; }

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FBuffered;
    int FExit = -1;
    bool FExited = false;
};

// argv run under `timeout -k 2 SECONDS`, with its output collected.
struct TClientResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
TClientResult RunClient(int seconds, const std::vector<std::string>& argv);

// A free TCP port on 127.0.0.1 at the time of the call.
int FreePort();

// One RTSP request over a fresh connection; the whole response head (status line and headers), or "" when
// none came within timeoutSeconds.
std::string RtspRequest(int port, const std::string& method, const std::string& url,
                        const std::string& extraHeaders, int timeoutSeconds = 5);
// The status code of a response head, or -1.
int StatusOf(const std::string& response);
// The Digest Authorization header value answering the challenge of response for method and url.
std::string DigestAuthorization(const std::string& challengeResponse, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& url);
// The same with every field named by the caller: realm and uri go into the header and the digest as given.
std::string DigestAuthorizationFor(const std::string& realm, const std::string& nonce,
                                   const std::string& user, const std::string& password,
                                   const std::string& method, const std::string& uri);
// A quoted parameter (realm, nonce) of a challenge response, or "".
std::string ChallengeParam(const std::string& challengeResponse, const std::string& name);
// A connection to 127.0.0.1:port that sent head and then up to bodyBytes bytes of fill (fewer when the
// server closed the connection or stopped reading for timeoutSeconds); the open socket, or -1 when it could
// not connect within timeoutSeconds. *sent receives the body bytes written.
int SendBody(int port, const std::string& head, std::size_t bodyBytes, char fill, std::size_t* sent,
             int timeoutSeconds = 5);
// What a viewer over one interleaved TCP connection met: it played url (every stream), waited for the
// stream's end (an RTCP BYE), waited linger more, as a slow player does, and tore its session down.
struct TViewerResult {
    bool played = false;      // every SETUP and the PLAY were answered with 200
    bool byeReceived = false; // the server sent the stream's end
    int teardownStatus = -1;  // the TEARDOWN's status, or -1 when the connection was gone
};
TViewerResult PlayToTheEndThenTearDown(const std::string& url, std::chrono::milliseconds linger,
                                       int timeoutSeconds = 30);
// The resident memory of a process in KiB (VmRSS), or -1.
long ResidentKiB(pid_t pid);
// The processor time a process has used so far, in clock ticks (user and system), or -1.
long CpuTicks(pid_t pid);
std::string Base64(const std::string& data);
std::string Md5Hex(const std::string& data);

} // namespace qvtest
