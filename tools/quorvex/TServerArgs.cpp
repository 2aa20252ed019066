/*
 * Helpers for the serve command. ParsePort checks port text. TunnelLine swaps the port in a server
 * URL. AddUserEntry and AddUsersFile add NAME:PASSWORD users to access controls, and AddUsersFile
 * prefixes any error with the line number. All bad input is reported as TServerUsageError.
 */
#include "TServerArgs.h"

#include "live/TAccessControls.h"

#include <fstream>

namespace quorvex::cli {

int ParsePort(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    int value = -1;
    try {
        // stoi throws on text without digits or on overflow. The catch sets used to 0, so the
        // check below fails. Trailing text such as "80x" leaves used short and is rejected.
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 0 || value > 65535) {
        throw TServerUsageError(option + " needs a port number from 0 to 65535, not '" + text + "'");
    }
    return value;
}

std::string TunnelLine(const std::string& url, int tunnelPort) {
    const std::size_t host = url.find("://");
    const std::size_t path = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
    const std::size_t colon = path == std::string::npos ? std::string::npos : url.rfind(':', path);
    // A colon before host+3 belongs to the scheme, meaning the authority has no port to replace.
    if (tunnelPort < 0 || colon == std::string::npos || colon < host + 3) {
        return "RTSP over HTTP: " + url;
    }
    return "RTSP over HTTP: " + url.substr(0, colon + 1) + std::to_string(tunnelPort) + url.substr(path);
}

void AddUserEntry(const std::string& entry, TAccessControls& controls) {
    // Splits at the first colon, so a password may contain colons: "ann:a:b" gives password "a:b".
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0) {
        throw TServerUsageError("a user is given as NAME:PASSWORD");
    }
    if (colon + 1 == entry.size()) {
        throw TServerUsageError("the user '" + entry.substr(0, colon) +
                                "' has an empty password: give one after the colon (NAME:PASSWORD)");
    }
    controls.AddUser(entry.substr(0, colon), entry.substr(colon + 1));
}

void AddUsersFile(const std::string& file, TAccessControls& controls) {
    std::ifstream in(file);
    if (!in) {
        throw TServerUsageError("cannot read the users file '" + file + "'");
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Strips a trailing CR so CRLF files parse; blank lines and lines starting with '#' are
        // skipped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        try {
            AddUserEntry(line, controls);
        } catch (const TServerUsageError& e) {
            throw TServerUsageError("line " + std::to_string(number) + " of '" + file + "': " + e.what());
        }
    }
}

} // namespace quorvex::cli
