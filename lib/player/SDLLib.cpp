#include "player/SDLLib.h"

#include "binding/TRuntimeLibrary.h"
#include "player/SDLEntryPoints.h"
#include "platform/Exception.h"

#include <mutex>
#include <string>

namespace quorvex {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#define QV_ENTRY_OPTIONAL(name) decltype(&::name) name = nullptr;
#include "player/entries/sdl2.inc"
#include "player/entries/sdl2_mixer.inc"
#undef QV_ENTRY
#undef QV_ENTRY_OPTIONAL
#pragma GCC diagnostic pop

TLibHandle SDL2Handle = nullptr;
TLibHandle SDL2MixerHandle = nullptr;
const std::array<int, 4> MIX_FREQS{44100, 48000, 96000, 192000};
int MIX_FREQ_IDX = -1;
int MixerOpenCount = 0;

namespace {

#define QV_ENTRY(name) QV_RUNTIME_ENTRY(name, #name, false)
#define QV_ENTRY_OPTIONAL(name) QV_RUNTIME_ENTRY(name, #name, true)
const RuntimeEntry sdlEntries[] = {
#include "player/entries/sdl2.inc"
};
const RuntimeEntry mixerEntries[] = {
#include "player/entries/sdl2_mixer.inc"
};
#undef QV_ENTRY
#undef QV_ENTRY_OPTIONAL

// Never destroyed: the exit-time unloader below still needs them while static objects are torn down.
std::mutex& loadLock() {
    static auto& m = *new std::mutex;
    return m;
}

TRuntimeLibrary& sdlLibrary() {
    static auto& lib = *new TRuntimeLibrary("libSDL2-2.0.so.0", sdlEntries, &SDL2Handle);
    return lib;
}

TRuntimeLibrary& mixerLibrary() {
    static auto& lib = *new TRuntimeLibrary("libSDL2_mixer-2.0.so.0", mixerEntries, &SDL2MixerHandle);
    return lib;
}

bool startAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        return true;
    }
    for (const char* driver : {"pulseaudio", "pipewire", "alsa", "dummy"}) {
        if (SDL_setenv("SDL_AUDIODRIVER", driver, 1) != 0) {
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            return true;
        }
    }
    return false;
}

// Releases what is loaded at process exit, after every player has gone.
struct SDLUnloader {
    ~SDLUnloader() { UnloadSDLLibs(); }
} sdlUnloader;

} // namespace

void TMixChunkDeleter::operator()(Mix_Chunk* chunk) const noexcept {
    Mix_FreeChunk(chunk);
}

void LoadSDLLibs() {
    LoadLibs();
    std::lock_guard<std::mutex> lock(loadLock());
    if (!sdlLibrary().Loaded()) {
        sdlLibrary().Load();
        // SDL would hold the screen saver off for as long as its video part runs; the players hold it
        // only while they play.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Ctrl-C and SIGTERM belong to the application: SDL would turn them into a quit event that a
        // program without an SDL event loop never sees, and the process could not be stopped.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) {
            // Without a display the video part cannot start; without a sound server the audio part
            // needs another driver. Neither stops playback.
            if (SDL_Init(SDL_INIT_TIMER) != 0) {
                const std::string error = SDL_GetError();
                SDL_Quit();
                sdlLibrary().Unload();
                throw Exception("Could not init SDL " + error);
            }
            startAudio();
            SDL_InitSubSystem(SDL_INIT_VIDEO);
        }
    }
    mixerLibrary().Load();
}

void UnloadSDLLibs() {
    std::lock_guard<std::mutex> lock(loadLock());
    if (mixerLibrary().Loaded()) {
        {
            std::lock_guard<std::mutex> device(MixerDeviceLock());
            if (MixerOpenCount > 0) {
                Mix_CloseAudio();
                MixerOpenCount = 0;
            }
        }
        mixerLibrary().Unload();
    }
    if (sdlLibrary().Loaded()) {
        SDL_Quit();
        sdlLibrary().Unload();
    }
}

std::mutex& MixerMutex() {
    static std::mutex* m = new std::mutex; // outlives every player and the exit-time unloader
    return *m;
}

std::mutex& MixerDeviceLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::mutex& InterruptLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

} // namespace quorvex
