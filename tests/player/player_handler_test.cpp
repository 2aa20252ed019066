// Application code that closes or frees the player from inside the player's own events and view callbacks:
// the call must return (the engine thread waiting for it is let go), the movie must be fully closed, and
// nothing of the player may be touched after it was freed (the sanitizer build checks the latter).
#include "PlayerHarness.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

namespace quorvex {
namespace {

// Aborts the process with a message when the scope is not left in time: a dead-lock on the main thread
// would otherwise hang the test until the runner kills it, without saying where.
class THangGuard {
public:
    THangGuard(const char* what, int seconds)
        : FThread([this, what, seconds] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (!FCond.wait_for(lock, std::chrono::seconds(seconds), [this] { return FDone; })) {
                  std::fprintf(stderr, "dead-lock: %s\n", what);
                  std::abort();
              }
          }) {}
    ~THangGuard() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCond.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;
    std::thread FThread;
};

enum class TWhere {
    Start,
    ConnectionError,
    VideoDisplay,
    SeekFinished,
    PlaybackFinished,
    ViewPicture,
    ViewSize
};
enum class TAction { Close, Free, Reopen };

struct TCase {
    const char* name;
    TWhere where;
    TAction action;
};

// A view that runs a callback from its first picture or first non-zero size.
struct TCallbackView : IAVView {
    std::function<void()> onPicture;
    std::function<void()> onSize;
    void DoVideoDisplay(AVFrame*) override {
        if (auto fn = std::exchange(onPicture, nullptr)) {
            fn();
        }
    }
    void SetViewSize(int w, int h) override {
        if (w > 0 && h > 0) {
            if (auto fn = std::exchange(onSize, nullptr)) {
                fn();
            }
        }
    }
};

class PlayerHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
    // Opens a clip, acts from inside the case's callback and checks the aftermath; a dead-lock aborts.
    void Run(const TCase& c);
    std::string clip;
};

TEST_F(PlayerHandlers, CloseOrFreeFromInsideEventsAndViews) {
    clip = playertest::AVClip(1.0);
    ASSERT_FALSE(clip.empty());
    { // warm-up, so that the thread count below includes what SDL keeps for the process
        TAVPlayer warm(nullptr);
        warm.OpenMovie(clip, false, true);
        PumpFor(0.2);
    }
    const int threadsBefore = ThreadCount();
    const TCase cases[] = {
        {"close in OnStart", TWhere::Start, TAction::Close},
        {"close in OnConnectionError", TWhere::ConnectionError, TAction::Close},
        {"close in OnVideoDisplay", TWhere::VideoDisplay, TAction::Close},
        {"close in OnSeekFinished", TWhere::SeekFinished, TAction::Close},
        {"close in OnPlaybackFinished", TWhere::PlaybackFinished, TAction::Close},
        {"close in a view's picture call", TWhere::ViewPicture, TAction::Close},
        {"close in a view's size call", TWhere::ViewSize, TAction::Close},
        {"free in OnStart", TWhere::Start, TAction::Free},
        {"free in OnConnectionError", TWhere::ConnectionError, TAction::Free},
        {"free in OnVideoDisplay", TWhere::VideoDisplay, TAction::Free},
        {"free in OnSeekFinished", TWhere::SeekFinished, TAction::Free},
        {"free in OnPlaybackFinished", TWhere::PlaybackFinished, TAction::Free},
        {"free in a view's picture call", TWhere::ViewPicture, TAction::Free},
        {"free in a view's size call", TWhere::ViewSize, TAction::Free},
        {"open again in OnVideoDisplay", TWhere::VideoDisplay, TAction::Reopen},
        {"open again in OnPlaybackFinished", TWhere::PlaybackFinished, TAction::Reopen},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c);
        EXPECT_LE(ThreadCount(), threadsBefore) << "a thread of the closed movie is still running";
    }
}

void PlayerHandlers::Run(const TCase& c) {
    {
        THangGuard guard(c.name, 60);
        auto player = std::make_unique<TAVPlayer>(nullptr);
        TCallbackView view;
        bool acted = false;
        int shown = 0;
        bool playingAfterClose = true;
        auto act = [&] {
            acted = true;
            if (c.action == TAction::Close) {
                player->CloseMovie();
                playingAfterClose = player->Playing();
            } else if (c.action == TAction::Reopen) {
                player->OpenMovie(clip); // the next item of a play list, say
                playingAfterClose = false;
            } else {
                player->UnRegisterView(&view);
                player.reset();
            }
        };
        switch (c.where) {
        case TWhere::Start:
            player->OnStart = [&](TObject*) { act(); };
            break;
        case TWhere::ConnectionError:
            player->OnConnectionError = [&](TObject*, const std::string&) { act(); };
            break;
        case TWhere::VideoDisplay:
            player->OnVideoDisplay = [&](TObject*, AVFrame*) {
                if (!acted) {
                    act();
                }
            };
            break;
        case TWhere::SeekFinished:
            player->OnVideoDisplay = [&](TObject* sender, AVFrame*) {
                ++shown;
                static_cast<TAVPlayer*>(sender)->SetPosition(0); // the key frame at 0 is always in reach
            };
            player->OnSeekFinished = [&](TObject*) { act(); };
            break;
        case TWhere::PlaybackFinished:
            player->OnPlaybackFinished = [&](TObject*) { act(); };
            break;
        case TWhere::ViewPicture:
            view.onPicture = act;
            break;
        case TWhere::ViewSize:
            view.onSize = act;
            break;
        }
        player->RegisterView(&view);
        player->OpenMovie(c.where == TWhere::ConnectionError ? playertest::TempDir().string() + "/missing.mp4"
                                                             : clip);
        EXPECT_TRUE(PumpUntil([&] { return acted; }, 20)) << shown << " pictures";
        if (c.action == TAction::Reopen) {
            EXPECT_TRUE(PumpUntil([&] { return player->Playing(); }, 10))
                << "the movie opened in the handler plays";
        }
        PumpFor(0.1); // calls that were still queued for the closed movie run (and must do nothing)
        if (player) {
            EXPECT_FALSE(playingAfterClose);
            EXPECT_EQ(player->Playing(), c.action == TAction::Reopen);
            // The player stays usable: a blocking open after such a close plays again (and closes a movie
            // that a handler opened).
            int pictures = 0;
            player->OnStart = nullptr;
            player->OnConnectionError = nullptr;
            player->OnSeekFinished = nullptr;
            player->OnPlaybackFinished = nullptr;
            player->OnVideoDisplay = [&](TObject*, AVFrame*) { ++pictures; };
            player->OpenMovie(clip, false, true);
            EXPECT_TRUE(PumpUntil([&] { return pictures > 0; }, 10));
            player->UnRegisterView(&view);
            player.reset();
        }
    }
}

} // namespace
} // namespace quorvex
