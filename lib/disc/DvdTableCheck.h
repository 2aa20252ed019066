// The trial open of a disc's navigation tables in a child process, before the disc reader opens them itself.
#pragma once

#include <string>

namespace quorvex {

// Runs the table check program (qvdvdcheck, beside the DVD layer) on APath in a child process: it parses
// the video manager and every title set's tables with libdvdread as the layer will. The calling process
// parses them itself only after they have passed, so tables that make libdvdread abort or hang cost only
// the child.
//
// Returns when the check answered that it parsed every table. Otherwise (the check died by a signal, failed,
// had not answered after TableCheckLimitMs and was killed, or could not be started) logs why at error level
// ("dvd: the disc's navigation tables are damaged: ...") and throws Exception
// "Can not open DVD". Needs the layer bound (LoadDVDLib). Any thread may call it.
void CheckDvdTables(const std::string& APath);

// How long the check may take before the disc is refused: a cold drive spins up within it.
inline constexpr int TableCheckLimitMs = 10000;

} // namespace quorvex
