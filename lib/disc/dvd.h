// Run-time binding of the DVD navigation layer (libqvdvdnav.so) and its records.
//
// LoadDVDLib loads FFmpeg (LoadLibs) and then the layer, and binds its 14 entry points into pointers in
// namespace quorvex named like the C functions, so disc code calls hb_dvdnav_read(...) unqualified through
// them. Every pointer is null until LoadDVDLib succeeds and again after UnloadDVDLib.
#pragma once

#include "binding/avlib.h"

#include <qvdvdnav.h>

namespace quorvex {

using Thb_list_t = ::hb_list_t;
using Thb_title_t = ::hb_title_t;
using Thb_chapter_t = ::hb_chapter_t;
using Thb_audio_t = ::hb_audio_t;
using Thb_audio_config_t = ::hb_audio_config_t;
using Thb_subtitle_t = ::hb_subtitle_t;
using Thb_subtitle_config_t = ::hb_subtitle_config_t;
using Thb_metadata_t = ::hb_metadata_t;
using Thb_dvd_t = ::hb_dvd_t;

#define QV_ENTRY(name) extern decltype(&::name) name;
#include "disc/entries/dvdnav.inc"
#undef QV_ENTRY

// The layer's handle; null while it is not loaded.
extern TLibHandle DVDNavHandle;

// LoadLibs, then loads the layer (unless loaded) and binds its entry points in the order of the list.
// Throws like LoadLibs ("Can not load libqvdvdnav.so", "Load hb_... failed!"); a layer that cannot be bound
// completely is released again. Thread-safe.
void LoadDVDLib();
// Clears the 14 pointers, releases the layer and calls UnloadLibs. Never throws. Runs when the component
// library is unloaded; calling it while a TDvdStream is alive leaves that stream unusable.
void UnloadDVDLib();

} // namespace quorvex
