// Argument handling shared by `quorvex serve` and `quorvex live`.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {
class TAccessControls;
}

namespace quorvex::cli {

// A bad command line (exit code 2).
class TServerUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A port number 0..65535; throws TServerUsageError naming option otherwise.
int ParsePort(const std::string& option, const std::string& text);
// "NAME:PASSWORD" split at the first ':' into controls; throws TServerUsageError for a missing ':', an
// empty name or an empty password. The error never repeats the password.
void AddUserEntry(const std::string& entry, TAccessControls& controls);
// The line printed under the server's URL: where RTSP-over-HTTP clients connect. url is the server's
// "rtsp://HOST:PORT/..." and tunnelPort the port the server reports for tunnels (-1: none could be opened,
// the RTSP port takes them).
std::string TunnelLine(const std::string& url, int tunnelPort);
// Every non-empty line of file (NAME:PASSWORD; lines starting with '#' are comments).
void AddUsersFile(const std::string& file, TAccessControls& controls);

} // namespace quorvex::cli
