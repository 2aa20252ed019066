// The process-wide table of SDL2 and SDL2_mixer entry points, bound at run time by LoadSDLLibs.
//
// Inside namespace quorvex these pointers hide the C functions of the same names, so an unqualified
// SDL_Init(...) or Mix_OpenAudioDevice(...) goes through the table. Slots are null until the library is
// loaded; the optional ones may stay null afterwards. The lists are in entries/sdl2*.inc.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

namespace quorvex {

#define QV_ENTRY(name) extern decltype(&::name) name;
#define QV_ENTRY_OPTIONAL(name) extern decltype(&::name) name;
#include "player/entries/sdl2.inc"
#include "player/entries/sdl2_mixer.inc"
#undef QV_ENTRY
#undef QV_ENTRY_OPTIONAL

} // namespace quorvex
