#pragma once

namespace quorvex {

// How a TSDLPanel gives SDL somewhere to draw.
enum class TSDLRenderPath {
    // SDL renders into the widget's own native window when Qt runs on X11 (platform "xcb"); on every
    // other platform it falls back to Software.
    Auto,
    // SDL's software renderer draws into an image that the widget paints.
    Software,
};

} // namespace quorvex
