// The process-wide table of FFmpeg, shim and engine entry points, bound at run time by LoadLibs.
//
// Code of the component library lives in namespace quorvex, where these pointers hide the C functions of
// the same names: an unqualified call such as avformat_open_input(...) goes through the table. Each slot
// is null until its library is loaded and reset to null when the library is released. The lists of
// entries are in entries/*.inc, one per library, in binding order; both this table and the binding loop
// are generated from them.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/aes.h>
#include <libavutil/bprint.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/threadmessage.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include "qvengine.h"
#include "qvffshim.h"

namespace quorvex {

#define QV_ENTRY(name) extern decltype(&::name) name;
#define QV_ENTRY_AS(slot, symbol) extern decltype(&::symbol) slot;
#include "binding/entries/avutil.inc"
#include "binding/entries/swresample.inc"
#include "binding/entries/swscale.inc"
#include "binding/entries/avcodec.inc"
#include "binding/entries/avformat.inc"
#include "binding/entries/ffshim.inc"
#include "binding/entries/avfilter.inc"
#include "binding/entries/avdevice.inc"
#include "binding/entries/engine.inc"
#undef QV_ENTRY
#undef QV_ENTRY_AS

} // namespace quorvex

#pragma GCC diagnostic pop
