// The DVD-Video test disc, authored once per build folder by make-test-disc.sh and shared by the tests.
#pragma once

#include <filesystem>

namespace qvtest {

struct DvdTestDisc {
    std::filesystem::path folder; // the disc folder (holds VIDEO_TS)
    std::filesystem::path iso;    // the same disc as an ISO image
};

// Authors the disc when the build folder lacks it (or the script changed) and returns its paths. Test
// processes run in parallel: a file lock makes one of them author it while the others wait. Fails the
// calling test (and returns empty paths) when authoring fails.
DvdTestDisc TestDisc();

// Copies the test disc's folder to `to` (which must not exist) with the first-play program chain of its
// video manager declaring 0x9400 cell commands, in VIDEO_TS.IFO and its backup: libdvdread 6.1.3 frees that
// chain's command table twice on opening the manager, which aborts the process that opens it. Returns `to`.
std::filesystem::path HostileManagerDisc(const std::filesystem::path& to);

} // namespace qvtest
