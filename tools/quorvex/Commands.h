// Subcommands of the command-line tool. Each takes the arguments after its name and returns the exit code.
#pragma once

#include "TInputAlias.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::cli {

// probe and convert take an alias for their input from the dvd command (TInputAlias); play prints only
// through its exceptions, which the dvd command words with the alias itself.
int RunProbe(const std::vector<std::string>& args, const TInputAlias& alias = {});
// leadToDrop (µs): what the output leaves out of the input's start, before the user's --start and
// --duration apply (a disc range's sound that comes before its first picture).
int RunConvert(const std::vector<std::string>& args, const TInputAlias& alias = {},
               std::int64_t leadToDrop = 0);
int RunEncrypt(const std::vector<std::string>& args);
// thumbs DIR -o OUTDIR: one thumbnail per file of DIR in one process (ThumbsCommand.cpp).
int RunThumbs(const std::vector<std::string>& args);
int RunDvd(const std::vector<std::string>& args);

// The key text of a key file: its first line without the line break. Throws std::runtime_error when the
// file cannot be read. Lets a key stay out of the process list.
std::string ReadKeyFile(const std::string& path);
int RunPlay(const std::vector<std::string>& args);
// play --window FILE and preview FILE: with the Qt layer only (otherwise they say so and return 1).
int RunPlayWindow(const std::vector<std::string>& args);
int RunPreview(const std::vector<std::string>& args);
// serve DIR ... and live INPUT ...: the RTSP servers (ServeCommand.cpp, LiveCommand.cpp).
int RunServe(const std::vector<std::string>& args);
int RunLive(const std::vector<std::string>& args);

} // namespace quorvex::cli
