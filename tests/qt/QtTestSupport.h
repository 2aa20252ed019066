// Helpers of the Qt layer's tests: a private X server, pictures with four flat colour quadrants, and pixel
// checks with a tolerance.
#pragma once

#include "TestSupport.h"
#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "binding/FFPtr.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qttest {

// An Xvfb of this process on a display it picks itself; stopped (by its pid) on destruction.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            // The server dies with the test, even when the test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (FPid > 0 && std::chrono::steady_clock::now() < end) {
            if (::poll(&p, 1, 200) > 0) {
                char c = 0;
                if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                    break;
                }
                number += c;
            }
        }
        ::close(fds[0]);
        if (!number.empty()) {
            FDisplay = ":" + number;
        }
    }
    ~XvfbServer() {
        if (FPid <= 0) {
            return;
        }
        ::kill(FPid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

// The quadrants, top-left, top-right, bottom-left, bottom-right.
inline const std::array<QColor, 4> kQuadrants = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                                 QColor(255, 255, 255)};
// The same colours in limited-range BT.601 YUV.
inline const std::array<std::array<int, 3>, 4> kQuadrantsYuv = {
    std::array<int, 3>{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};

inline int QuadrantOf(int x, int y, int w, int h) {
    return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
}

// A one-second 320x180 clip (10 pictures) of the four quadrants, lossless, written into dir; returns its
// path.
inline std::string MakeQuadrantClip(const qvtest::TempDir& dir) {
    const std::string clip = dir.File("quadrants.mkv");
    qvtest::Ffmpeg({"-f", "lavfi", "-i",
                    "color=red:s=160x90:d=1:r=10[a];color=lime:s=160x90:d=1:r=10[b];"
                    "color=blue:s=160x90:d=1:r=10[c];color=white:s=160x90:d=1:r=10[d];"
                    "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
                    "-c:v", "ffv1", "-pix_fmt", "yuv420p", clip});
    return clip;
}

// A w x h picture of the four quadrants in BGRA or YUV420P (even sizes); with negative set, every plane is
// stored bottom row first and addressed with a negative line size.
inline quorvex::TFramePtr MakeQuadrantFrame(AVPixelFormat format, int w, int h, bool negative,
                                            AVRational sar = AVRational{1, 1}) {
    quorvex::TFramePtr frame(quorvex::av_frame_alloc());
    frame->format = format;
    frame->width = w;
    frame->height = h;
    frame->sample_aspect_ratio = sar;
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (quorvex::av_frame_get_buffer(frame.get(), 32) < 0) {
        return nullptr;
    }
    const int planes = format == AV_PIX_FMT_YUV420P ? 3 : 1;
    if (negative) {
        for (int i = 0; i < planes; ++i) {
            const int rows = i == 0 ? h : (h + 1) / 2;
            frame->data[i] += static_cast<std::ptrdiff_t>(frame->linesize[i]) * (rows - 1);
            frame->linesize[i] = -frame->linesize[i];
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int q = QuadrantOf(x, y, w, h);
            if (format == AV_PIX_FMT_BGRA) {
                std::uint8_t* p =
                    frame->data[0] + static_cast<std::ptrdiff_t>(frame->linesize[0]) * y + x * 4;
                p[0] = static_cast<std::uint8_t>(kQuadrants[q].blue());
                p[1] = static_cast<std::uint8_t>(kQuadrants[q].green());
                p[2] = static_cast<std::uint8_t>(kQuadrants[q].red());
                p[3] = 255;
            } else {
                frame->data[0][static_cast<std::ptrdiff_t>(frame->linesize[0]) * y + x] =
                    static_cast<std::uint8_t>(kQuadrantsYuv[q][0]);
                if (x % 2 == 0 && y % 2 == 0) {
                    const std::ptrdiff_t c1 =
                        static_cast<std::ptrdiff_t>(frame->linesize[1]) * (y / 2) + x / 2;
                    const std::ptrdiff_t c2 =
                        static_cast<std::ptrdiff_t>(frame->linesize[2]) * (y / 2) + x / 2;
                    frame->data[1][c1] = static_cast<std::uint8_t>(kQuadrantsYuv[q][1]);
                    frame->data[2][c2] = static_cast<std::uint8_t>(kQuadrantsYuv[q][2]);
                }
            }
        }
    }
    return frame;
}

inline bool Near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string Describe(const QColor& c) {
    return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) +
           ")";
}

// Checks that image shows the quadrant picture filling picture (in image coordinates) and black in the
// parts of area outside it (only where the bars are at least 4 pixels wide).
inline void ExpectQuadrants(const QImage& image, const QRect& area, const QRect& picture) {
    for (int q = 0; q < 4; ++q) {
        const int x = picture.x() + picture.width() * (q % 2 == 0 ? 1 : 3) / 4;
        const int y = picture.y() + picture.height() * (q < 2 ? 1 : 3) / 4;
        const QColor got = image.pixelColor(x, y);
        EXPECT_TRUE(Near(got, kQuadrants[q])) << "quadrant " << q << " at (" << x << "," << y << ") is "
                                              << Describe(got) << ", expected " << Describe(kQuadrants[q]);
    }
    // Edges of the picture: one pixel inside each corner still belongs to that quadrant.
    const QPoint corners[4] = {picture.topLeft() + QPoint(2, 2), picture.topRight() + QPoint(-2, 2),
                               picture.bottomLeft() + QPoint(2, -2), picture.bottomRight() + QPoint(-2, -2)};
    for (int q = 0; q < 4; ++q) {
        const QColor got = image.pixelColor(corners[q]);
        EXPECT_TRUE(Near(got, kQuadrants[q])) << "corner " << q << " is " << Describe(got);
    }
    const QRect bars[4] = {
        QRect(area.left(), area.top(), area.width(), picture.top() - area.top()),
        QRect(area.left(), picture.bottom() + 1, area.width(), area.bottom() - picture.bottom()),
        QRect(area.left(), area.top(), picture.left() - area.left(), area.height()),
        QRect(picture.right() + 1, area.top(), area.right() - picture.right(), area.height())};
    for (const QRect& bar : bars) {
        if (bar.width() >= 4 && bar.height() >= 4) {
            const QColor got = image.pixelColor(bar.center());
            EXPECT_TRUE(Near(got, Qt::black, 8))
                << "bar at (" << bar.center().x() << "," << bar.center().y() << ") is " << Describe(got);
        }
    }
}

} // namespace qttest
