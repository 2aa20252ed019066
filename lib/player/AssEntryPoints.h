// The process-wide table of libass entry points, bound at run time by LoadAssLib.
//
// Inside namespace quorvex these pointers hide the C functions of the same names, so an unqualified
// ass_render_frame(...) goes through the table. Slots are null until the library is loaded. The list is in
// entries/libass.inc.
#pragma once

#include <ass/ass.h>

namespace quorvex {

#define QV_ENTRY(name) extern decltype(&::name) name;
#include "player/entries/libass.inc"
#undef QV_ENTRY

} // namespace quorvex
