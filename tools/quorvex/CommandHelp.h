// The help text of every command, kept in one place: `quorvex COMMAND --help` prints it whole, and a command
// line the command cannot run prints its synopsis (the lines before the first blank one).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace quorvex::cli {

struct TCommandHelp {
    const char* name;
    const char* text; // "usage: quorvex NAME ..." lines, a blank line, then what the command does
};

// Every command, in the order the tool's own usage lists them.
std::span<const TCommandHelp> CommandHelps();

// The command called name, or nullptr for a name the tool does not know.
const TCommandHelp* FindCommandHelp(std::string_view name);

// The usage lines of a command's help text, each ending in a line break; empty for an unknown name.
std::string CommandSynopsis(std::string_view name);

// A command line the command cannot run: "quorvex NAME: REASON" and the command's usage lines, on the
// standard error. The caller exits with code 2.
void PrintUsageError(std::string_view name, std::string_view reason);

} // namespace quorvex::cli
