// Each of the small application programs on a private X server: it starts and shows its window with its
// caption.
#include "QtTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "X11Programs.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <string>

namespace {

TEST(AppPrograms, EachShowsItsWindowWithItsCaption) {
    qvtest::SkipLeakCheck = true;
    qttest::XvfbServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    qvtest::TempDir dir;
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // Qt's X11 platform under the address sanitizer: the leak check is left out (tests/support/TestMain.h).
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    lvtest::TWindowNames names(server.Display());
    ASSERT_TRUE(names.Ready());
    const struct {
        const char* program;
        const char* caption;
    } programs[] = {{"pintrell", "Pintrell"}, {"ferrowen", "Ferrowen"}, {"drevanta", "Drevanta"}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        lvtest::TChild program({(qvtest::BuildBinDir() / p.program).string()});
        QElapsedTimer t;
        t.start();
        bool shown = false;
        while (!shown && t.elapsed() < 20000 && program.Running()) {
            for (const std::string& n : names.Names()) {
                shown = shown || n == p.caption;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown) << "no window titled " << p.caption;
        EXPECT_TRUE(program.Running());
    }
}

} // namespace
