// quorvex serve DIR [--port N] [--tunnel-port N] [--user NAME:PASSWORD]... [--users-file F]
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TServerArgs.h"
#include "TStopSignals.h"

#include "live/TAVRtspServer.h"
#include "platform/MainThread.h"

#include <cstdio>

namespace quorvex::cli {

int RunServe(const std::vector<std::string>& args) {
    // Marks the calling thread as the main thread, which is the thread that later runs
    // CheckSynchronize in the wait loop.
    SetMainThread();
    TAVRtspServer server(nullptr);
    // Default port, used when no --port option is given.
    server.SetPort(8554);
    bool tunnelGiven = false;
    std::string folder;
    try {
        // Options may come in any order. The first word that is not an option becomes the folder,
        // and a second such word is an error. An empty argument sets folder to "" again, so a
        // later word can still become the folder.
        for (TArgCursor<TServerUsageError> cursor(args); cursor.Next();) {
            const std::string& a = cursor.Current();
            if (a == "--port") {
                server.SetPort(ParsePort(a, cursor.Value()));
            } else if (a == "--tunnel-port") {
                server.SetTunnelPort(ParsePort(a, cursor.Value()));
                tunnelGiven = true;
            } else if (a == "--user") {
                AddUserEntry(cursor.Value(), *server.AccessControls());
            } else if (a == "--users-file") {
                AddUsersFile(cursor.Value(), *server.AccessControls());
            } else if (!a.empty() && a[0] == '-') {
                throw TServerUsageError("unknown option " + a);
            } else if (folder.empty()) {
                folder = a;
            } else {
                throw TServerUsageError("only one folder can be served");
            }
        }
        if (folder.empty()) {
            throw TServerUsageError("DIR is missing");
        }
    } catch (const TServerUsageError& e) {
        PrintUsageError("serve", e.what());
        // Usage errors exit with 2, while a failure to start the server exits with 1 below.
        return 2;
    }
    // Without a separate tunnel port, tunnelled clients use the RTSP port itself.
    if (!tunnelGiven) {
        server.SetTunnelPort(-1);
    }
    server.SetMediaPath(folder);
    TStopSignals signals;
    try {
        server.SetActive(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex serve: %s (is '%s' a folder and the port free?)\n", e.what(),
                     folder.c_str());
        return 1;
    }
    // Prints the URL prefix, then the tunnel line. When the bound tunnel port is negative,
    // TunnelLine repeats the RTSP URL unchanged.
    std::printf("%s\n%s\n", server.UrlPrefix().c_str(),
                TunnelLine(server.UrlPrefix(), server.BoundTunnelPort()).c_str());
    // Flushes now because stdout may be fully buffered when piped, and the loop below does not
    // return until a signal arrives.
    std::fflush(stdout);
    while (TStopSignals::Received() == 0) {
        // The stop flag is checked again after each CheckSynchronize(50) call.
        CheckSynchronize(50);
    }
    server.SetActive(false);
    // Only a signal ends serving: the exit code says which, as for every command a signal stops.
    std::fprintf(stderr, "quorvex serve: stopped\n");
    return TStopSignals::ExitCode();
}

} // namespace quorvex::cli
