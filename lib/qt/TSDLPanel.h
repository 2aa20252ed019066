// A widget that SDL's 2D renderer draws into. Under Qt's X11 platform SDL takes over the widget's native
// window (its size, position and visibility follow the widget); elsewhere SDL's software renderer draws
// into an image that the widget paints. The panel also offers component-style properties and mouse, wheel,
// drag and resize events (see ControlEvents.h). GUI thread only.
#pragma once

#include "qt/ControlEvents.h"
#include "qt/TSDLRenderPath.h"

#include "platform/TComponent.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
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
    // The message of the last exception an event handler threw (the panel caught it), empty when none.
    const std::string& LastEventError() const { return FLastEventError; }

    // Component-style properties. Visible and Enabled are the panel's own flags: a panel inside a hidden
    // or disabled parent still reports true. Width and Height are in pixels.
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool value) { setVisible(value); }
    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    void SetEnabled(bool value) { setEnabled(value); }
    int Width() const { return width(); }
    void SetWidth(int value) { resize(value, height()); }
    int Height() const { return height(); }
    void SetHeight(int value) { resize(width(), value); }
    Qt::CursorShape Cursor() const { return cursor().shape(); }
    void SetCursor(Qt::CursorShape value) { setCursor(value); }
    // Shown at the mouse on a right click (or the menu key). Not owned; a menu destroyed elsewhere reads
    // as null.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* value) { FPopupMenu = value; }
    // alClient resizes the panel with its parent (also after it moves to another parent); a panel in a
    // layout should stay alNone.
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);

    // Events, called on the GUI thread with Sender = this panel. OnClick follows a left press and release
    // inside the panel; a double click fires OnDblClick and then OnMouseDown with ssDouble (and no second
    // OnClick). OnResize fires once per change of size. Buttons other than left, right and middle are
    // left to Qt.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TNotifyEvent OnResize;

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
    bool eventFilter(QObject* watched, QEvent* e) override;
    QPaintEngine* paintEngine() const override;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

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
    // Calls handler (when set) with args; an exception it throws is kept in FLastEventError. True when the
    // handler ran to its end.
    template <typename Handler, typename... Args> bool Fire(const Handler& handler, Args&&... args) noexcept;
    // Fires OnMouseDown/OnMouseUp; false for a button the events do not report.
    bool FireButton(const TMouseEvent& handler, const QMouseEvent* e, bool is_double);
    // Asks OnDragOver; true when the drag may be dropped here.
    bool AskDragOver(QObject* source, const QMimeData* mime, QPoint at, TDragState state);
    void FillParent();

    bool FNative = false;
    WId FWrappedId = 0;              // native path: the window SDL wrapped
    SDL_Surface* FSurface = nullptr; // software path: wraps FImage's pixels; released only by ReleaseSDL
    QImage FImage;                   // software path: what SDL draws and the widget paints
    std::string FLastError;
    std::string FLastEventError;
    QPointer<QMenu> FPopupMenu;
    TAlign FAlign = TAlign::alNone;
    QPointer<QWidget> FWatchedParent; // the parent alClient follows
    bool FClickPending = false;       // a left press inside the panel awaits its release
};

} // namespace quorvex
