// A widget that SDL's 2D renderer draws into. Under Qt's X11 platform SDL takes over the widget's native
// window (its size, position and visibility follow the widget); elsewhere SDL's software renderer draws
// into an image that the widget paints. GUI thread only.
#pragma once

#include "qt/TSDLRenderPath.h"

#include "platform/TComponent.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_RendererInfo;
struct SDL_Surface;

namespace quorvex {

class TSDLPanel : public QWidget, public TComponent {
public:
    // Loads SDL (and FFmpeg) at once; throws what LoadSDLLibs throws.
    explicit TSDLPanel(QWidget* parent = nullptr, TSDLRenderPath path = TSDLRenderPath::Auto);
    ~TSDLPanel() override;

    TSDLPanel(const TSDLPanel&) = delete;
    TSDLPanel& operator=(const TSDLPanel&) = delete;

    // Makes the SDL window (native path) or drawing image (software path) and the renderer if they do not
    // exist yet. False while designing or while SDL cannot get a window; throws "Initialize SDL Error"
    // when SDL gives a window but no usable renderer (nothing is kept then, so the next call tries again).
    bool InitSDL();
    // Brings SDL's window (or image) in line with the widget's size, position and visibility.
    void UpdateDisplay();

    // True when SDL draws straight into the widget's native window.
    bool NativeRendering() const { return FNative; }
    // The renderer's name ("opengl", "software", ...), empty before InitSDL succeeded.
    std::string RendererName() const;
    // The last error an event handler caught from InitSDL, empty when none.
    const std::string& LastError() const { return FLastError; }

protected:
    // Called after the renderer was replaced or released: textures made with the old one are gone.
    virtual void RendererChanged() {}
    // Draws the current content again (after an expose or a resize).
    virtual void Redraw() {}
    // Shows what the renderer drew: SDL_RenderPresent, and a repaint on the software path.
    void Present();

    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    QPaintEngine* paintEngine() const override;

    // FFmpeg pixel format -> SDL pixel format, filled at construction.
    std::map<int, std::uint32_t> sdl_texture_format_map;
    // Owned; released only by ReleaseSDL.
    SDL_Window* FWnd = nullptr;
    SDL_Renderer* FRenderer = nullptr;
    std::unique_ptr<SDL_RendererInfo> FRendererInfo;

private:
    void ReleaseSDL();
    bool CreateSoftwareTarget();
    // Runs InitSDL for an event handler: exceptions are kept in FLastError.
    bool TryInitSDL();

    bool FNative = false;
    WId FWrappedId = 0;              // native path: the window SDL wrapped
    SDL_Surface* FSurface = nullptr; // software path: wraps FImage's pixels; released only by ReleaseSDL
    QImage FImage;                   // software path: what SDL draws and the widget paints
    std::string FLastError;
};

} // namespace quorvex
