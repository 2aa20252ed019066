/*
 * Draws decoded FFmpeg frames into the SDL renderer that the TSDLPanel base owns. DoVideoDisplay
 * clones the player's frame, and Render uploads it into a streaming texture, copies it into the
 * aspect-kept rectangle from DisplayRect on a black background and presents. realloc_texture
 * remakes the texture when the format or size changes. The clone stays in FLastFrame, so Redraw
 * (on show, resize or expose) can draw it again without a new upload while FTextureCurrent says
 * the texture still holds it. SetPlayer and Notification keep the player link, registration and
 * free notification in step.
 */
#include "qt/TAVSDLView.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "player/SDLEntryPoints.h"
#include "player/TAVPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvex {

namespace {

// Chooses SDL's YUV-to-RGB matrix from the frame's colour tags, but only for the three YUV formats
// in the texture table. Full (JPEG) range wins over the colourspace. Untagged frames, other
// formats and a null frame get automatic.
void set_yuv_conversion_mode(const AVFrame* frame) {
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_AUTOMATIC;
    if (frame && (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUYV422 ||
                  frame->format == AV_PIX_FMT_UYVY422)) {
        if (frame->color_range == AVCOL_RANGE_JPEG) {
            mode = SDL_YUV_CONVERSION_JPEG;
        } else if (frame->colorspace == AVCOL_SPC_BT709) {
            mode = SDL_YUV_CONVERSION_BT709;
        } else if (frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M) {
            mode = SDL_YUV_CONVERSION_BT601;
        }
    }
    // The conversion mode is a global SDL setting, so it is set again before every render and put
    // back to automatic after a failed upload.
    SDL_SetYUVConversionMode(mode);
}

// Rounds to the nearest integer, then clears the lowest bit so the size is even: 1066.67 becomes
// 1067 and then 1066, while 855.6 becomes 856.
int evenRound(double v) {
    return static_cast<int>(std::nearbyint(v)) & ~1;
}

} // namespace

TAVSDLView::TAVSDLView(QWidget* parent, TSDLRenderPath path) : TSDLPanel(parent, path) {
    // In design mode no FFmpeg libraries are loaded.
    if (!IsDesigning()) {
        LoadLibs();
    }
}

TAVSDLView::~TAVSDLView() {
    // The view leaves the player before the texture and the kept frame are released, so the player
    // has no link to this view while it is taken apart.
    SetPlayer(nullptr);
    ReleaseTexture();
    ReleaseLastFrame();
}

void TAVSDLView::SetPlayer(TAVPlayer* value) {
    // The same player again changes nothing and does not register the view twice.
    if (value == FPlayer) {
        return;
    }
    if (FPlayer) {
        // The old player is unregistered and loses its free notification before the new one is
        // stored.
        FPlayer->UnRegisterView(this);
        RemoveFreeNotification(FPlayer);
    }
    FPlayer = value;
    if (FPlayer) {
        // The free notification is what makes Notification clear FPlayer when this player goes
        // away.
        FreeNotification(FPlayer);
        FPlayer->RegisterView(this);
    }
}

void TAVSDLView::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FPlayer) {
        // The player is being destroyed and has already forgotten its views.
        FPlayer = nullptr;
    }
}

void TAVSDLView::SetViewSize(int AWidth, int AHeight) {
    // Zero or negative sizes, no player or a hidden view: no texture is prepared, and the first
    // picture makes it.
    if (AWidth <= 0 || AHeight <= 0 || !FPlayer || !isVisible()) {
        return;
    }
    const int width = FPlayer->VideoWidth();
    const int height = FPlayer->VideoHeight();
    if (width <= 0 || height <= 0) {
        return;
    }
    try {
        if (InitSDL()) {
            // RGB mode expects BGRA pictures, otherwise YUV420P. Through the table these become
            // ARGB8888 or IYUV textures.
            PrepareTexture(FPlayer->RGBMode() ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P, width, height);
        }
    } catch (...) {
        // No renderer yet: the first picture makes the texture.
    }
}

void TAVSDLView::PrepareTexture(int format, int width, int height) {
    // Formats missing from the table fall back to ARGB8888, the same rule upload_texture uses, so
    // the prepared texture matches the one it would make.
    const TSDLFormat f = get_sdl_pix_fmt_and_blendmode(format);
    const std::uint32_t sdl_format =
        f.format == SDL_PIXELFORMAT_UNKNOWN ? static_cast<std::uint32_t>(SDL_PIXELFORMAT_ARGB8888) : f.format;
    // The texture's content no longer matches the last picture, whatever happens below.
    FTextureCurrent = false;
    // After a failure there is no texture, so the next Render sees none and uploads into a new
    // one.
    if (realloc_texture(&Fvid_texture, sdl_format, width, height, f.blend_mode, false) < 0) {
        ReleaseTexture();
        return;
    }
    if (!NativeRendering() || !SDL_RenderFlush) {
        // The software path draws into the painted image: nothing to win, a pixel to lose. Without
        // SDL_RenderFlush (SDL before 2.0.10) the draw would wait for the next presentation.
        return;
    }
    // The renderer sets up its drawing state for this kind of texture on the first draw (a software GL
    // compiles code for it). One pixel drawn now, executed at once, takes that off the first picture;
    // every presentation starts by clearing, so the pixel is never shown.
    const SDL_Rect corner{0, 0, 1, 1};
    SDL_RenderCopy(FRenderer, Fvid_texture, nullptr, &corner);
    SDL_RenderFlush(FRenderer);
}

QRect TAVSDLView::DisplayRect(int W, int H, int frame_w, int frame_h, int sar_num, int sar_den) {
    // A zero numerator or denominator, or a negative ratio, counts as square pixels.
    double sar = sar_num != 0 && sar_den != 0 ? static_cast<double>(sar_num) / sar_den : 0.0;
    if (sar <= 0) {
        sar = 1.0;
    }
    // An unknown picture size fills the whole area, at least 1x1.
    if (frame_w <= 0 || frame_h <= 0) {
        return QRect(0, 0, std::max(W, 1), std::max(H, 1));
    }
    // Example: a 1920x1080 picture with sar 1 in an 800x600 view gives ratio 1.778. w =
    // evenRound(1066.7) = 1066 is wider than 800, so w = 800 and h = evenRound(450) = 450. The
    // picture sits at x 0, y 75.
    const double ratio = frame_w * sar / frame_h;
    int h = H;
    int w = evenRound(H * ratio);
    if (w > W) {
        w = W;
        h = evenRound(w / ratio);
    }
    const int x = (W - w) / 2;
    const int y = (H - h) / 2;
    // Each side is at least one pixel, even for a tiny area.
    return QRect(x, y, std::max(w, 1), std::max(h, 1));
}

QRect TAVSDLView::calculate_display_rect(const AVFrame* frame) const {
    // The area is the widget's current size, so a resize followed by Redraw rescales with no new
    // upload.
    return DisplayRect(width(), height(), frame->width, frame->height, frame->sample_aspect_ratio.num,
                       frame->sample_aspect_ratio.den);
}

TAVSDLView::TSDLFormat TAVSDLView::get_sdl_pix_fmt_and_blendmode(int format) const {
    TSDLFormat result{SDL_PIXELFORMAT_UNKNOWN, SDL_BLENDMODE_NONE};
    const auto it = sdl_texture_format_map.find(format);
    if (it != sdl_texture_format_map.end()) {
        result.format = it->second;
    }
    // FFmpeg's 32-bit RGB aliases all carry an alpha byte, so these textures blend. All other
    // formats draw opaque.
    if (format == AV_PIX_FMT_RGB32 || format == AV_PIX_FMT_RGB32_1 || format == AV_PIX_FMT_BGR32 ||
        format == AV_PIX_FMT_BGR32_1) {
        result.blend_mode = SDL_BLENDMODE_BLEND;
    }
    return result;
}

int TAVSDLView::realloc_texture(SDL_Texture** texture, std::uint32_t new_format, int new_width,
                                int new_height, int blendmode, bool init_texture) {
    std::uint32_t format = 0;
    int access = 0;
    int w = 0;
    int h = 0;
    // A texture is kept only when it can be queried and both its size and its format match. Access
    // mode and blend mode are not compared.
    if (!*texture || SDL_QueryTexture(*texture, &format, &access, &w, &h) < 0 || new_width != w ||
        new_height != h || new_format != format) {
        if (*texture) {
            // The old texture is destroyed before the new one is made, so at most one exists per
            // view.
            SDL_DestroyTexture(*texture);
            *texture = nullptr;
        }
        *texture =
            SDL_CreateTexture(FRenderer, new_format, SDL_TEXTUREACCESS_STREAMING, new_width, new_height);
        if (!*texture) {
            return -1;
        }
        if (SDL_SetTextureBlendMode(*texture, static_cast<SDL_BlendMode>(blendmode)) < 0) {
            return -1;
        }
        if (init_texture) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(*texture, nullptr, &pixels, &pitch) < 0) {
                return -1;
            }
            std::memset(pixels, 0, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(new_height));
            SDL_UnlockTexture(*texture);
        }
    }
    return 0;
}

int TAVSDLView::upload_texture(SDL_Texture** texture, const AVFrame* frame) {
    TSDLFormat f = get_sdl_pix_fmt_and_blendmode(frame->format);
    const std::uint32_t sdl_format =
        f.format == SDL_PIXELFORMAT_UNKNOWN ? static_cast<std::uint32_t>(SDL_PIXELFORMAT_ARGB8888) : f.format;
    // A frame with no size or no first plane is refused before the texture is touched.
    if (frame->width <= 0 || frame->height <= 0 || !frame->data[0]) {
        return -1;
    }
    if (realloc_texture(texture, sdl_format, frame->width, frame->height, f.blend_mode, false) < 0) {
        return -1;
    }
    // IYUV takes three separate planes. When every stride is positive they are uploaded as they
    // are.
    if (sdl_format == SDL_PIXELFORMAT_IYUV) {
        const int* ls = frame->linesize;
        if (ls[0] > 0 && ls[1] > 0 && ls[2] > 0) {
            return SDL_UpdateYUVTexture(*texture, nullptr, frame->data[0], ls[0], frame->data[1], ls[1],
                                        frame->data[2], ls[2]) < 0
                       ? -1
                       : 0;
        }
        // When every stride is negative the planes are stored bottom-up. The lowest-addressed row
        // is data + linesize*(rows-1), and the stride is passed made positive. Chroma has
        // ceil(height/2) rows, for example 241 for a height of 481. Render then flips the copy
        // vertically.
        if (ls[0] < 0 && ls[1] < 0 && ls[2] < 0) {
            const int chroma_rows = (frame->height + 1) / 2;
            return SDL_UpdateYUVTexture(*texture, nullptr, frame->data[0] + ls[0] * (frame->height - 1),
                                        -ls[0], frame->data[1] + ls[1] * (chroma_rows - 1), -ls[1],
                                        frame->data[2] + ls[2] * (chroma_rows - 1), -ls[2]) < 0
                       ? -1
                       : 0;
        }
        // Planes with mixed stride signs cannot be uploaded.
        return -1;
    }
    // Packed formats use the same bottom-up handling for their single plane.
    if (frame->linesize[0] < 0) {
        return SDL_UpdateTexture(*texture, nullptr, frame->data[0] + frame->linesize[0] * (frame->height - 1),
                                 -frame->linesize[0]) < 0
                   ? -1
                   : 0;
    }
    return SDL_UpdateTexture(*texture, nullptr, frame->data[0], frame->linesize[0]) < 0 ? -1 : 0;
}

bool TAVSDLView::Render(const AVFrame* frame, bool upload) {
    const QRect r = calculate_display_rect(frame);
    const SDL_Rect rect{r.x(), r.y(), r.width(), r.height()};
    set_yuv_conversion_mode(frame);
    // Uploaded before anything is cleared: a picture that cannot be uploaded leaves the previous one on
    // screen, on the software path too (where clearing reaches the painted image).
    if ((upload || !Fvid_texture || !FTextureCurrent) && upload_texture(&Fvid_texture, frame) < 0) {
        set_yuv_conversion_mode(nullptr);
        return false;
    }
    SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
    SDL_RenderClear(FRenderer);
    SDL_RenderCopyEx(FRenderer, Fvid_texture, nullptr, &rect, 0, nullptr,
                     frame->linesize[0] < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
    Present();
    return true;
}

void TAVSDLView::DoVideoDisplay(AVFrame* AFrame) {
    if (!AFrame) {
        return;
    }
    // Keep a reference so the picture can be drawn again; the player frees its frame after the call.
    AVFrame* ref = av_frame_clone(AFrame);
    if (!ref) {
        ++FSkipped;
        return;
    }
    // The texture is marked stale so the Redraw that follows a show uploads the kept frame.
    if (!isVisible()) {
        // Nothing to see: kept and drawn when the view is shown.
        ReleaseLastFrame();
        FLastFrame = ref;
        FTextureCurrent = false;
        return;
    }
    bool drawn = false;
    try {
        // InitSDL returns false in design mode or when no native window can be wrapped, and it
        // throws when no usable renderer can be made. All three count as a skipped picture.
        drawn = InitSDL() && Render(ref, true);
    } catch (...) {
        drawn = false;
    }
    if (!drawn) {
        // Only the new reference is dropped. FLastFrame still matches what is on screen.
        av_frame_free(&ref);
        ++FSkipped;
        return;
    }
    // The kept frame is replaced only after a successful draw.
    ReleaseLastFrame();
    FLastFrame = ref;
    FTextureCurrent = true;
    ++FDrawn;
}

void TAVSDLView::Redraw() {
    // Without a renderer there is nothing to draw into. The next UpdateDisplay or picture makes
    // one.
    if (!FRenderer) {
        return;
    }
    if (!FLastFrame) {
        RenderBlack();
    } else if (Render(FLastFrame, false)) {
        FTextureCurrent = true;
    }
}

void TAVSDLView::Clear() {
    ReleaseLastFrame();
    FTextureCurrent = false;
    // A hidden view only forgets the frame. The black fill happens on the next show, through
    // Redraw.
    if (FRenderer && isVisible()) {
        RenderBlack();
    }
}

void TAVSDLView::RenderBlack() {
    SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
    SDL_RenderClear(FRenderer);
    Present();
}

void TAVSDLView::RendererChanged() {
    // The texture belongs to the previous renderer. With it gone, the next Render makes a new one
    // for the current renderer.
    ReleaseTexture();
}

void TAVSDLView::ReleaseTexture() {
    if (Fvid_texture) {
        SDL_DestroyTexture(Fvid_texture);
        Fvid_texture = nullptr;
    }
}

void TAVSDLView::ReleaseLastFrame() {
    // av_frame_free accepts a null frame and leaves FLastFrame null, so a repeated call does
    // nothing.
    av_frame_free(&FLastFrame);
}

} // namespace quorvex
