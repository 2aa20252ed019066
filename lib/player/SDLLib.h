// Run-time binding of SDL2 and SDL2_mixer and the state that all players of the process share: the mixer
// device, its frequency and user count, and the locks of the audio fill and the interrupt callback.
#pragma once

#include "binding/avlib.h"

#include <array>
#include <memory>
#include <mutex>

struct Mix_Chunk;

namespace quorvex {

struct TMixChunkDeleter {
    void operator()(Mix_Chunk* chunk) const noexcept;
};
using TMixChunkPtr = std::unique_ptr<Mix_Chunk, TMixChunkDeleter>;

extern TLibHandle SDL2Handle;
extern TLibHandle SDL2MixerHandle;

// Loads FFmpeg (LoadLibs), then SDL2 and SDL2_mixer once per process, and initialises SDL. Audio that
// cannot start with the default driver is retried through SDL_AUDIODRIVER with "pulseaudio", "pipewire",
// "alsa" and finally "dummy" (a driver chosen by the environment is tried first and kept if it works).
// Video that cannot start (no display) is not an error. Throws "Can not load %s", "Load %s failed!", or
// "Could not init SDL " + SDL's error text when not even the timer starts. Any thread.
void LoadSDLLibs();
// Closes the mixer device if a player left it open, shuts SDL down and releases both libraries.
void UnloadSDLLibs();

// Mixer frequencies tried in this order; MIX_FREQ_IDX is the one the device opened with (-1 before).
extern const std::array<int, 4> MIX_FREQS;
extern int MIX_FREQ_IDX; // guarded by MixerDeviceLock
constexpr int MIXER_CHANNELS = 2;
// Players whose audio output is open; guarded by MixerDeviceLock.
extern int MixerOpenCount;

// Held by every player's audio fill (mixer thread). Never take it around a Mix_* call.
std::mutex& MixerMutex();
// Serialises opening and closing of the shared mixer device and of player channels.
std::mutex& MixerDeviceLock();
// Shared by the interrupt callbacks of all players.
std::mutex& InterruptLock();

} // namespace quorvex
