/*
 * A Qt widget that hosts an SDL renderer in one of two ways. On X11 with the Auto path, SDL wraps
 * the widget's native window and draws on screen directly. Everywhere else a software renderer
 * draws into a QImage of the widget's size, Present schedules an update, and paintEvent copies the
 * image. InitSDL makes the renderer lazily and ReleaseSDL takes it apart, telling subclasses
 * through RendererChanged. Show, resize and expose events call UpdateDisplay and then Redraw. Qt
 * mouse, wheel, drag and menu events reach component-style handlers through Fire, and alClient
 * alignment sizes the widget to its parent through an event filter.
 */
#include "qt/TSDLPanel.h"

#include "platform/Exception.h"
#include "player/SDLEntryPoints.h"
#include "player/SDLLib.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace quorvex {

TSDLPanel::TSDLPanel(QWidget* parent, TSDLRenderPath path)
    : QWidget(parent), TComponent(nullptr), FRendererInfo(std::make_unique<SDL_RendererInfo>()) {
    // FFmpeg names the bytes in memory order, while SDL's packed 32-bit names read the word from
    // its high bits. In little-endian memory, BGRA therefore pairs with ARGB8888 and RGBA with
    // ABGR8888.
    sdl_texture_format_map = {
        {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332},     {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444},
        {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555}, {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555},
        {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565}, {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565},
        {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24},     {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24},
        {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888},     {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888},
        {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888},   {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888},
        {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888},   {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888},
        {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888},   {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888},
        {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},    {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2},
        {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY},
    };
    // SDL may only wrap the native window under X11; Xlib ends the process on a foreign handle.
    FNative = path == TSDLRenderPath::Auto && QGuiApplication::platformName() == QLatin1String("xcb");
    // The native path needs its own window for SDL to wrap. Qt paints nothing into it: there is no
    // background fill, and paintEngine returns null.
    if (FNative) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Every paint covers the whole widget, either with the image or with black, so Qt does not
    // erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking lets moves with no button held reach OnMouseMove.
    setMouseTracking(true);
    setAcceptDrops(true);
    if (!IsDesigning()) {
        LoadSDLLibs();
    }
}

TSDLPanel::~TSDLPanel() {
    ReleaseSDL();
}

void TSDLPanel::ReleaseSDL() {
    // Subclasses hear of the change only when a renderer existed, so releasing twice notifies
    // once.
    const bool had = FRenderer != nullptr;
    if (FRenderer) {
        SDL_DestroyRenderer(FRenderer);
        FRenderer = nullptr;
    }
    if (FWnd) {
        SDL_DestroyWindow(FWnd);
        FWnd = nullptr;
    }
    // The surface only borrows FImage's pixels, and it is freed after the renderer that draws into
    // it.
    if (FSurface) {
        SDL_FreeSurface(FSurface);
        FSurface = nullptr;
    }
    *FRendererInfo = SDL_RendererInfo{};
    if (had) {
        RendererChanged();
    }
}

bool TSDLPanel::CreateSoftwareTarget() {
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    // Format_RGB32 words are 0xffRRGGBB, the same layout as SDL's RGB888. SDL therefore writes
    // straight into the image that paintEvent draws. FImage must keep its size and memory while
    // the surface exists.
    FImage = QImage(w, h, QImage::Format_RGB32);
    FImage.fill(Qt::black);
    FSurface = SDL_CreateRGBSurfaceWithFormatFrom(
        FImage.bits(), w, h, 32, static_cast<int>(FImage.bytesPerLine()), SDL_PIXELFORMAT_RGB888);
    if (!FSurface) {
        return false;
    }
    // A null software renderer is caught by the check at the end, which releases the surface and
    // throws.
    FRenderer = SDL_CreateSoftwareRenderer(FSurface);
    return true;
}

bool TSDLPanel::InitSDL() {
    // In design mode no SDL objects are made and drawing is skipped.
    if (IsDesigning()) {
        return false;
    }
    if (FRenderer) {
        return true;
    }
    if (FNative) {
        // The wrapped id is remembered so event() can tell when Qt replaces the native window.
        FWrappedId = winId();
        FWnd = SDL_CreateWindowFrom(reinterpret_cast<const void*>(FWrappedId));
        // The hint is read when textures are created, so every texture made later scales linearly.
        SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "linear");
        if (!FWnd) {
            return false;
        }
        // An accelerated, vsynced renderer is tried first, then any renderer SDL can offer.
        FRenderer = SDL_CreateRenderer(FWnd, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!FRenderer) {
            FRenderer = SDL_CreateRenderer(FWnd, -1, 0);
        }
    } else if (!CreateSoftwareTarget()) {
        ReleaseSDL();
        return false;
    }
    // A renderer that reports no texture formats is treated as a failure.
    if (FRenderer && SDL_GetRendererInfo(FRenderer, FRendererInfo.get()) == 0 &&
        FRendererInfo->num_texture_formats > 0) {
        return true;
    }
    ReleaseSDL();
    // Everything made so far is released before the throw. TryInitSDL turns the throw into a false
    // result and FLastError.
    throw Exception("Initialize SDL Error");
}

bool TSDLPanel::TryInitSDL() {
    try {
        const bool ok = InitSDL();
        // Success and the design-mode false both clear the previous error.
        FLastError.clear();
        return ok;
    } catch (const std::exception& e) {
        FLastError = e.what();
        return false;
    }
}

void TSDLPanel::UpdateDisplay() {
    // The software target is made at the widget's size, at least 1x1. After a resize from 640x480
    // to 800x600 it is rebuilt by the TryInitSDL below.
    if (!FNative && FRenderer && FImage.size() != QSize(std::max(1, width()), std::max(1, height()))) {
        ReleaseSDL(); // the software target has the widget's size; make a new one
    }
    if (!TryInitSDL()) {
        return;
    }
    if (FNative) {
        // The native window follows the widget's size and visibility.
        SDL_SetWindowSize(FWnd, width(), height());
        // A top-level widget's position belongs to the window manager.
        if (!isWindow()) {
            SDL_SetWindowPosition(FWnd, x(), y());
        }
        if (isVisible()) {
            SDL_ShowWindow(FWnd);
        } else {
            SDL_HideWindow(FWnd);
        }
    }
}

std::string TSDLPanel::RendererName() const {
    return FRenderer && FRendererInfo->name ? FRendererInfo->name : "";
}

void TSDLPanel::Present() {
    // On the software path SDL has drawn into FImage, and update() schedules the paint that copies
    // it to the screen.
    SDL_RenderPresent(FRenderer);
    if (!FNative) {
        update();
    }
}

void TSDLPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A hidden widget makes no renderer. showEvent does that later.
    if (isVisible()) {
        UpdateDisplay();
        if (FRenderer) {
            Redraw();
        }
    }
    // OnResize fires only when the size really changed, and also while the widget is hidden.
    if (e->size() != e->oldSize()) {
        Fire(OnResize, static_cast<TObject*>(this));
    }
}

void TSDLPanel::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // Only a child widget moves its SDL window.
    if (FNative && FWnd && !isWindow()) {
        SDL_SetWindowPosition(FWnd, x(), y());
    }
}

void TSDLPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    UpdateDisplay();
    if (FRenderer) {
        Redraw();
    }
}

void TSDLPanel::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (FWnd) {
        SDL_HideWindow(FWnd);
        // What SDL drew belonged to the native window; the parent paints the uncovered area again.
        if (QWidget* parent = parentWidget()) {
            // The parent's repaint covers the area the hidden SDL window leaves behind.
            parent->update(geometry());
        }
    }
}

void TSDLPanel::paintEvent(QPaintEvent*) {
    if (FNative) {
        // Exposed: SDL draws the content again.
        if (FRenderer) {
            Redraw();
        }
        return;
    }
    QPainter painter(this);
    if (FRenderer && !FImage.isNull()) {
        // With no renderer or image yet, the widget is filled with black instead.
        painter.drawImage(0, 0, FImage);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

bool TSDLPanel::event(QEvent* e) {
    // Comparing ids ignores a WinIdChange that leaves the wrapped window in place.
    if (e->type() == QEvent::WinIdChange && FWnd && internalWinId() != FWrappedId) {
        // The native window SDL wrapped is gone; wrap the new one when it is needed.
        ReleaseSDL();
    }
    // A new parent gets the filter and the geometry when the widget is aligned to the client area.
    if (e->type() == QEvent::ParentChange && FAlign == TAlign::alClient) {
        FillParent();
    }
    return QWidget::event(e);
}

bool TSDLPanel::eventFilter(QObject* watched, QEvent* e) {
    // The check against parentWidget() ignores resizes of a parent the widget has already left.
    if (watched == FWatchedParent && FAlign == TAlign::alClient && e->type() == QEvent::Resize &&
        watched == parentWidget()) {
        setGeometry(parentWidget()->contentsRect());
    }
    return QWidget::eventFilter(watched, e);
}

void TSDLPanel::SetAlign(TAlign value) {
    FAlign = value;
    FillParent();
}

void TSDLPanel::FillParent() {
    // Any alignment other than alClient removes the filter and leaves the geometry as it is.
    QWidget* parent = FAlign == TAlign::alClient ? parentWidget() : nullptr;
    if (FWatchedParent != parent) {
        if (FWatchedParent) {
            FWatchedParent->removeEventFilter(this);
        }
        FWatchedParent = parent;
        if (parent) {
            parent->installEventFilter(this);
        }
    }
    if (parent) {
        setGeometry(parent->contentsRect());
    }
}

template <typename Handler, typename... Args>
bool TSDLPanel::Fire(const Handler& handler, Args&&... args) noexcept {
    if (!handler) {
        return false;
    }
    try {
        handler(std::forward<Args>(args)...);
        return true;
    } catch (const std::exception& error) {
        try {
            FLastEventError = error.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            FLastEventError = "unknown exception in an event handler";
        } catch (...) {
        }
    }
    return false;
}

namespace {

// Only these three buttons are reported. For any other button Qt's default handling runs.
std::optional<TMouseButton> ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return TMouseButton::mbLeft;
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return std::nullopt;
    }
}

} // namespace

bool TSDLPanel::FireButton(const TMouseEvent& handler, const QMouseEvent* e, bool is_double) {
    const std::optional<TMouseButton> button = ButtonOf(e->button());
    if (!button) {
        return false;
    }
    const QPoint at = e->position().toPoint();
    Fire(handler, static_cast<TObject*>(this), *button, ShiftStateOf(e->modifiers(), e->buttons(), is_double),
         at.x(), at.y());
    return true;
}

void TSDLPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // A left press is remembered so that the matching release can fire OnClick.
        FClickPending = true;
    }
    // Accepted, so that the release and the moves of this press come here too.
    if (FireButton(OnMouseDown, e, false)) {
        e->accept();
    } else {
        QWidget::mousePressEvent(e);
    }
}

void TSDLPanel::mouseReleaseEvent(QMouseEvent* e) {
    // OnClick fires only when the left button is released inside the widget. A press dragged
    // outside clicks nothing.
    if (e->button() == Qt::LeftButton && FClickPending) {
        FClickPending = false;
        if (rect().contains(e->position().toPoint())) {
            Fire(OnClick, static_cast<TObject*>(this));
        }
    }
    if (FireButton(OnMouseUp, e, false)) {
        e->accept();
    } else {
        QWidget::mouseReleaseEvent(e);
    }
}

void TSDLPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    // The release after a double click fires no OnClick. The second press is reported as a
    // mouse-down with the double-click flag.
    FClickPending = false;
    if (e->button() == Qt::LeftButton) {
        Fire(OnDblClick, static_cast<TObject*>(this));
    }
    if (FireButton(OnMouseDown, e, true)) {
        e->accept();
    } else {
        QWidget::mouseDoubleClickEvent(e);
    }
}

void TSDLPanel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    Fire(OnMouseMove, static_cast<TObject*>(this), ShiftStateOf(e->modifiers(), e->buttons()), at.x(),
         at.y());
    QWidget::mouseMoveEvent(e);
}

void TSDLPanel::wheelEvent(QWheelEvent* e) {
    // Only vertical turns are reported, in Qt's eighths of a degree: one notch is usually 120.
    const int delta = e->angleDelta().y();
    if (delta == 0) {
        QWidget::wheelEvent(e); // a sideways turn: not reported
        return;
    }
    const QPoint at = e->position().toPoint();
    bool handled = false;
    // A missing or throwing handler leaves the event unhandled, so Qt passes it on to the parent.
    if (!Fire(OnMouseWheel, static_cast<TObject*>(this), ShiftStateOf(e->modifiers(), e->buttons()), delta,
              at.x(), at.y(), handled)) {
        handled = false;
    }
    if (handled) {
        e->accept();
    } else {
        QWidget::wheelEvent(e);
    }
}

void TSDLPanel::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    Fire(OnMouseEnter, static_cast<TObject*>(this));
}

void TSDLPanel::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    Fire(OnMouseLeave, static_cast<TObject*>(this));
}

void TSDLPanel::contextMenuEvent(QContextMenuEvent* e) {
    if (FPopupMenu) {
        FPopupMenu->popup(e->globalPos());
        e->accept();
    } else {
        QWidget::contextMenuEvent(e);
    }
}

bool TSDLPanel::AskDragOver(QObject* source, const QMimeData* mime, QPoint at, TDragState state) {
    // The handler starts from accept = true and may set it false.
    bool accept = true;
    // Without a handler, or when it throws, nothing may be dropped here.
    return Fire(OnDragOver, static_cast<TObject*>(this), source, mime, at.x(), at.y(), state, accept) &&
           accept;
}

void TSDLPanel::dragEnterEvent(QDragEnterEvent* e) {
    if (AskDragOver(e->source(), e->mimeData(), e->position().toPoint(), TDragState::dsDragEnter)) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void TSDLPanel::dragMoveEvent(QDragMoveEvent* e) {
    if (AskDragOver(e->source(), e->mimeData(), e->position().toPoint(), TDragState::dsDragMove)) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void TSDLPanel::dragLeaveEvent(QDragLeaveEvent* e) {
    // A leave event carries no position, so the cursor's position is mapped into the widget.
    AskDragOver(nullptr, nullptr, mapFromGlobal(QCursor::pos()), TDragState::dsDragLeave);
    e->accept();
}

void TSDLPanel::dropEvent(QDropEvent* e) {
    const QPoint at = e->position().toPoint();
    Fire(OnDragDrop, static_cast<TObject*>(this), e->source(), e->mimeData(), at.x(), at.y());
    // The drop is accepted whether or not a handler exists or throws.
    e->acceptProposedAction();
}

QPaintEngine* TSDLPanel::paintEngine() const {
    // With WA_PaintOnScreen, a null paint engine tells Qt that the widget paints itself, so Qt
    // draws nothing over SDL's output.
    return FNative ? nullptr : QWidget::paintEngine();
}

} // namespace quorvex
