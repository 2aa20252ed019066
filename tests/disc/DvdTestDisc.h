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

} // namespace qvtest
