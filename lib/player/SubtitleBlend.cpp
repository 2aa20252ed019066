/*
 * Alpha-blends subtitle images into a decoded picture in place. Each public function wraps its
 * source in a sample lambda that gives red, green, blue and alpha for one image pixel. BGRA
 * pictures are blended byte by byte. YUV420P pictures go through BlendYuv420, which clips the
 * image to the picture, blends luma for each pixel, then blends each 2x2 chroma block once.
 */
#include "player/SubtitleBlend.h"

#include "binding/EntryPoints.h"

#include <algorithm>

namespace quorvex {

namespace {

struct TYuv {
    int y, u, v;
};

// The colour in the picture's own matrix and range (BT.601 unless it says BT.709; limited unless full).
TYuv ToYuv(const AVFrame* picture, int r, int g, int b) {
    if (picture->color_range == AVCOL_RANGE_JPEG) {
        return TYuv{(77 * r + 150 * g + 29 * b + 128) >> 8, 128 + ((-43 * r - 85 * g + 128 * b + 128) >> 8),
                    128 + ((128 * r - 107 * g - 21 * b + 128) >> 8)};
    }
    if (picture->colorspace == AVCOL_SPC_BT709) {
        return TYuv{16 + ((47 * r + 157 * g + 16 * b + 128) >> 8),
                    128 + ((-26 * r - 87 * g + 112 * b + 128) >> 8),
                    128 + ((112 * r - 102 * g - 10 * b + 128) >> 8)};
    }
    return TYuv{16 + ((66 * r + 129 * g + 25 * b + 128) >> 8),
                128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8),
                128 + ((112 * r - 94 * g - 18 * b + 128) >> 8)};
}

std::uint8_t Mix(int old, int colour, int alpha) {
    // Weighted mean, rounded to nearest: alpha 255 gives the colour and 0 keeps the old value. For
    // example, old 0, colour 255 and alpha 128 give (32640 + 127) / 255 = 128.
    return static_cast<std::uint8_t>((old * (255 - alpha) + colour * alpha + 127) / 255);
}

// The part of a w x h image at (x, y) that lies inside the picture, as image columns and rows.
struct TClip {
    int col0, row0, col1, row1;
    bool Empty() const { return col0 >= col1 || row0 >= row1; }
};

TClip ClipTo(const AVFrame* picture, int x, int y, int w, int h) {
    // For example, a 100-wide image at x = -10 on a 640-wide picture gives columns 10 to 100, and
    // at x = 600 gives 0 to 40. An image fully outside gives an empty range.
    return TClip{std::max(0, -x), std::max(0, -y), std::min(w, picture->width - x),
                 std::min(h, picture->height - y)};
}

// Blends the pixels sample(col, row) -> {r, g, b, a} of a w x h image at (x, y). Luma per pixel; each
// chroma sample takes the mean colour of its (up to four) covered pixels with their mean alpha.
template <typename Sample> void BlendYuv420(AVFrame* picture, int x, int y, int w, int h, Sample sample) {
    const TClip c = ClipTo(picture, x, y, w, h);
    if (c.Empty()) {
        return;
    }
    for (int row = c.row0; row < c.row1; ++row) {
        std::uint8_t* luma = picture->data[0] + static_cast<std::ptrdiff_t>(y + row) * picture->linesize[0];
        for (int col = c.col0; col < c.col1; ++col) {
            const auto [r, g, b, a] = sample(col, row);
            // Transparent pixels are skipped, so they also cost no colour conversion.
            if (a > 0) {
                luma[x + col] = Mix(luma[x + col], ToYuv(picture, r, g, b).y, a);
            }
        }
    }
    // Chroma blocks that the clipped image touches, in picture coordinates.
    const int bx0 = (x + c.col0) / 2, bx1 = (x + c.col1 - 1) / 2;
    // col1 and row1 are exclusive, hence the - 1. Clipped columns 3, 4 and 5 at x = 0 give blocks
    // 3 / 2 = 1 through 5 / 2 = 2.
    const int by0 = (y + c.row0) / 2, by1 = (y + c.row1 - 1) / 2;
    for (int by = by0; by <= by1; ++by) {
        std::uint8_t* u = picture->data[1] + static_cast<std::ptrdiff_t>(by) * picture->linesize[1];
        std::uint8_t* v = picture->data[2] + static_cast<std::ptrdiff_t>(by) * picture->linesize[2];
        for (int bx = bx0; bx <= bx1; ++bx) {
            int sumA = 0, sumU = 0, sumV = 0;
            for (int py = by * 2; py < by * 2 + 2; ++py) {
                for (int px = bx * 2; px < bx * 2 + 2; ++px) {
                    const int col = px - x, row = py - y;
                    // Block pixels outside the clipped image add nothing, so an edge block may
                    // count fewer than four pixels.
                    if (col < c.col0 || col >= c.col1 || row < c.row0 || row >= c.row1) {
                        continue;
                    }
                    const auto [r, g, b, a] = sample(col, row);
                    if (a > 0) {
                        const TYuv yuv = ToYuv(picture, r, g, b);
                        sumA += a;
                        sumU += yuv.u * a;
                        sumV += yuv.v * a;
                    }
                }
            }
            if (sumA > 0) {
                // Dividing by four, not by the pixels counted, weakens the chroma of edge blocks
                // and of partly transparent blocks. Four opaque pixels give alpha 4 * 255 / 4 =
                // 255.
                const int alpha = sumA / 4;
                // sumU / sumA is the alpha-weighted mean chroma of the covered pixels.
                u[bx] = Mix(u[bx], sumU / sumA, alpha);
                v[bx] = Mix(v[bx], sumV / sumA, alpha);
            }
        }
    }
}

struct TRgba {
    int r, g, b, a;
};

} // namespace

bool BlendSubtitleMask(AVFrame* picture, const TSubtitleMask& m) {
    // A null picture or coverage, or a non-positive size, draws nothing and returns false.
    if (!picture || !m.coverage || m.w <= 0 || m.h <= 0) {
        return false;
    }
    auto sample = [&m](int col, int row) {
        const int cover = m.coverage[static_cast<std::ptrdiff_t>(row) * m.stride + col];
        // Opacity scales coverage: coverage 200 at opacity 128 gives 200 * 128 / 255 = 100.
        return TRgba{m.r, m.g, m.b, cover * m.opacity / 255};
    };
    if (picture->format == AV_PIX_FMT_BGRA) {
        const TClip c = ClipTo(picture, m.x, m.y, m.w, m.h);
        // BGRA bytes are blue, green, red, alpha, so byte 2 gets red and byte 0 gets blue. The
        // alpha byte is left unchanged.
        for (int row = c.row0; row < c.row1; ++row) {
            std::uint8_t* dst = picture->data[0] +
                                static_cast<std::ptrdiff_t>(m.y + row) * picture->linesize[0] +
                                static_cast<std::ptrdiff_t>(m.x + c.col0) * 4;
            for (int col = c.col0; col < c.col1; ++col, dst += 4) {
                const int a = sample(col, row).a;
                if (a > 0) {
                    dst[2] = Mix(dst[2], m.r, a);
                    dst[1] = Mix(dst[1], m.g, a);
                    dst[0] = Mix(dst[0], m.b, a);
                }
            }
        }
        return true;
    }
    if (picture->format == AV_PIX_FMT_YUV420P) {
        BlendYuv420(picture, m.x, m.y, m.w, m.h, sample);
        return true;
    }
    return false;
}

bool BlendSubtitlePalettedYuv(AVFrame* picture, const TSubtitlePaletted& p) {
    if (!picture || picture->format != AV_PIX_FMT_YUV420P || !p.indices || !p.palette || p.w <= 0 ||
        p.h <= 0) {
        return false;
    }
    BlendYuv420(picture, p.x, p.y, p.w, p.h, [&p](int col, int row) {
        const int index = p.indices[static_cast<std::ptrdiff_t>(row) * p.stride + col];
        if (index >= p.colours) {
            return TRgba{0, 0, 0, 0};
        }
        const std::uint32_t v = p.palette[index];
        // For example, entry 0x80FF0000 unpacks to red 255, green 0, blue 0 with alpha 128.
        return TRgba{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                     static_cast<int>(v & 0xff), static_cast<int>((v >> 24) & 0xff)};
    });
    return true;
}

} // namespace quorvex
