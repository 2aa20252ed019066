// One grab of the screen of a journey session, and how much of it shows a colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace journey {

// One screen grab: rows of RGB pixels.
struct TPicture {
    int width = 0;
    int height = 0;
    std::string rgb;

    // The share (0..1) of the pixels within tolerance of (r, g, b) on every channel.
    double Share(int r, int g, int b, int tolerance = 40) const {
        if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3) {
            return 0;
        }
        std::size_t near = 0;
        const std::size_t count = static_cast<std::size_t>(width) * height;
        for (std::size_t i = 0; i < count; ++i) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + i * 3;
            near += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
                    std::abs(p[2] - b) <= tolerance;
        }
        return static_cast<double>(near) / static_cast<double>(count);
    }
};

} // namespace journey
