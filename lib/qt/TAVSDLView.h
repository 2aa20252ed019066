// The player's video view as a widget: every picture the player presents is scaled to the widget, centred
// with its aspect ratio kept, on black. GUI thread only (the player calls its views there).
#pragma once

#include "qt/TSDLPanel.h"

#include "player/IAVView.h"

#include <QRect>

#include <cstdint>

struct AVFrame;
struct SDL_Texture;

namespace quorvex {

class TAVPlayer;

class TAVSDLView : public TSDLPanel, public IAVView {
public:
    // Loads SDL and FFmpeg at once; throws what the loaders throw.
    explicit TAVSDLView(QWidget* parent = nullptr, TSDLRenderPath path = TSDLRenderPath::Auto);
    // Leaves the player first.
    ~TAVSDLView() override;

    TAVPlayer* Player() const { return FPlayer; }
    // Unregisters from the current player and registers with value (either may be null). The player is
    // not owned; when it is destroyed the view holds no player.
    void SetPlayer(TAVPlayer* value);

    // Draws frame (owned by the caller, not kept beyond this call except as a new reference to its
    // pixels, so the picture can be drawn again after a resize or an expose). A picture that cannot be
    // uploaded is skipped and the previous one stays. While the view is hidden the picture is only kept,
    // and drawn when the view is shown.
    void DoVideoDisplay(AVFrame* AFrame) override;
    // The view scales every picture to its own size, so nothing changes on screen. While the view is
    // shown and has a player, the texture for the coming pictures (the player's picture format and size)
    // is made and drawn once off screen, so that the first picture does not pay for it.
    void SetViewSize(int AWidth, int AHeight) override;

    // Forgets the picture on show and fills the view with black: for a movie without pictures.
    void Clear();

    // Where a frame_w x frame_h picture with sample aspect ratio sar_num:sar_den lands in a W x H area.
    static QRect DisplayRect(int W, int H, int frame_w, int frame_h, int sar_num, int sar_den);
    QRect calculate_display_rect(const AVFrame* frame) const;

    struct TSDLFormat {
        std::uint32_t format; // an SDL_PIXELFORMAT_*, SDL_PIXELFORMAT_UNKNOWN (0) when not in the table
        int blend_mode;       // an SDL_BlendMode
    };
    TSDLFormat get_sdl_pix_fmt_and_blendmode(int format) const;
    // 0 when *texture has (or was remade with) the given format and size, -1 on failure.
    int realloc_texture(SDL_Texture** texture, std::uint32_t new_format, int new_width, int new_height,
                        int blendmode, bool init_texture);
    // 0 when the frame's pixels are in *texture, -1 when they could not be put there.
    int upload_texture(SDL_Texture** texture, const AVFrame* frame);

    // Pictures drawn and skipped since construction (uploads that failed count as skipped).
    int PicturesDrawn() const { return FDrawn; }
    int PicturesSkipped() const { return FSkipped; }

protected:
    void Notification(TComponent* component, TOperation operation) override;
    void RendererChanged() override;
    void Redraw() override;

private:
    // Clears, uploads frame when upload is set, copies the texture into the display rectangle, presents.
    bool Render(const AVFrame* frame, bool upload);
    // Fills the view with black and presents (an empty view after an expose or a resize).
    void RenderBlack();
    // Makes Fvid_texture fit pictures of the given FFmpeg format and size and runs one draw with it
    // into a corner that the next presentation clears.
    void PrepareTexture(int format, int width, int height);
    void ReleaseTexture();
    void ReleaseLastFrame();

    TAVPlayer* FPlayer = nullptr;        // not owned
    SDL_Texture* Fvid_texture = nullptr; // released only by ReleaseTexture
    AVFrame* FLastFrame = nullptr;       // a reference to the last picture; released only by ReleaseLastFrame
    bool FTextureCurrent = false;        // Fvid_texture holds FLastFrame's pixels
    int FDrawn = 0;
    int FSkipped = 0;
};

} // namespace quorvex
