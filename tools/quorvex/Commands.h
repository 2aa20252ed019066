// Subcommands of the command-line tool. Each takes the arguments after its name and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace quorvex::cli {

int RunProbe(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);

} // namespace quorvex::cli
