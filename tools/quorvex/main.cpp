// quorvex: the library's command-line front door.
#include "CommandHelp.h"
#include "Commands.h"
#include "TUsageError.h"

#include "binding/LibraryVersion.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: quorvex COMMAND ARGUMENTS...   (quorvex COMMAND --help, quorvex --version)\n\n");
    for (const quorvex::cli::TCommandHelp& command : quorvex::cli::CommandHelps()) {
        std::fprintf(out, "%s\n", command.text);
    }
}

// After "convert --cmd" the arguments belong to the wrapped command line, so only a bare "convert
// --cmd" shows help. For other commands, "--help" or "-h" anywhere asks for help.
bool asksForHelp(const std::string& command, const std::vector<std::string>& args) {
    if (command == "convert" && !args.empty() && args[0] == "--cmd") {
        return args.size() == 1; // the rest is a command line of its own
    }
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

int printVersion() {
    std::printf("quorvex %s\n", quorvex::LibraryVersion().c_str());
    for (const std::string& line : quorvex::BoundLibraryVersions()) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // No command is a usage error: the text goes to stderr and the exit code is 2. An explicit
    // --help prints it to stdout and exits 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    // A command without help text skips the help check. If no dispatch below matches it, it falls
    // through to the unknown-command path.
    const quorvex::cli::TCommandHelp* help = quorvex::cli::FindCommandHelp(command);
    try {
        if (command == "--version") {
            return printVersion();
        }
        if (help && asksForHelp(command, args)) {
            std::fputs(help->text, stdout);
            return 0;
        }
        if (command == "probe") {
            return quorvex::cli::RunProbe(args);
        }
        if (command == "convert") {
            return quorvex::cli::RunConvert(args);
        }
        if (command == "dvd") {
            return quorvex::cli::RunDvd(args);
        }
        if (command == "thumbs") {
            return quorvex::cli::RunThumbs(args);
        }
        if (command == "encrypt") {
            return quorvex::cli::RunEncrypt(args);
        }
        // "play --window" must be tested before plain "play", which would otherwise take it.
        if (command == "play" && std::find(args.begin(), args.end(), "--window") != args.end()) {
            return quorvex::cli::RunPlayWindow(args);
        }
        if (command == "preview") {
            return quorvex::cli::RunPreview(args);
        }
        if (command == "play") {
            return quorvex::cli::RunPlay(args);
        }
        if (command == "serve") {
            return quorvex::cli::RunServe(args);
        }
        if (command == "live") {
            return quorvex::cli::RunLive(args);
        }
    } catch (const quorvex::cli::TUsageError& e) {
        quorvex::cli::PrintUsageError(command, e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex %s: %s\n", command.c_str(), e.what());
        return 1;
    }
    // Reached only when no branch returned.
    std::fprintf(stderr, "quorvex: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return 2;
}
