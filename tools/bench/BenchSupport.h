#pragma once
// Pieces shared by the benchmark programs: the smoke-run switch and natural-looking content.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace QVBench {

// Set by the test suite's short run: benchmarks then use small inputs.
inline bool smoke()
{
    const char* v = std::getenv("QV_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && *v != '0';
}

// Diamond-square midpoint displacement with a fixed seed: smooth areas, edges and texture at
// every scale, like aerial imagery. Returns side x side values scaled to 0..1.
inline std::vector<double> fractal(uint32_t side, uint64_t seed, double roughness)
{
    const uint32_t n = side + 1;
    std::vector<double> h(size_t(n) * n, 0.0);
    uint64_t state = seed;
    auto random = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53) - 0.5;
    };
    auto at = [&h, n](uint32_t x, uint32_t y) -> double& { return h[size_t(y) * n + x]; };
    double amplitude = 1.0;
    for (uint32_t step = side; step > 1; step /= 2, amplitude *= roughness) {
        const uint32_t half = step / 2;
        for (uint32_t y = half; y < n; y += step)
            for (uint32_t x = half; x < n; x += step)
                at(x, y) = (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) +
                            at(x + half, y + half)) / 4 + random() * amplitude;
        for (uint32_t y = 0; y < n; y += half)
            for (uint32_t x = (y / half) % 2 == 0 ? half : 0; x < n; x += step) {
                double sum = 0;
                int count = 0;
                if (x >= half) { sum += at(x - half, y); ++count; }
                if (x + half < n) { sum += at(x + half, y); ++count; }
                if (y >= half) { sum += at(x, y - half); ++count; }
                if (y + half < n) { sum += at(x, y + half); ++count; }
                at(x, y) = sum / count + random() * amplitude;
            }
    }
    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    const double low = *lo, span = *hi - *lo;
    std::vector<double> out(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            out[size_t(y) * side + x] = (at(x, y) - low) / span;
    return out;
}

// An aerial-looking landscape of side x side pixels, `bands` 1 (grey) or 3 (RGB, interleaved):
// terrain colours by height, shaded, with fine texture.
inline std::vector<int32_t> landscape(uint32_t side, int bands)
{
    const std::vector<double> height = fractal(side, 0x9E3779B97F4A7C15ull, 0.55);
    const std::vector<double> texture = fractal(side, 0x2545F4914F6CDD1Dull, 0.75);
    std::vector<int32_t> samples(size_t(side) * side * size_t(bands));
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const size_t i = size_t(y) * side + x;
            const double h = height[i];
            const double shade = x + 1 < side ? 1.0 + 6.0 * (height[i + 1] - h) * side / 256.0 : 1.0;
            double r, g, b;
            if (h < 0.35) {
                r = 30; g = 70 + 100 * h; b = 120 + 150 * h;          // water
            } else if (h < 0.6) {
                r = 60 + 80 * h; g = 110 + 60 * h; b = 40;             // fields and forest
            } else if (h < 0.8) {
                r = 120 + 50 * h; g = 100 + 20 * h; b = 70;            // rock
            } else {
                r = g = b = 200 + 50 * h;                               // snow
            }
            const double t = (texture[i] - 0.5) * 40.0;
            const double rgb[3] = {r * shade + t, g * shade + t * 0.8, b * shade + t * 0.6};
            if (bands == 1) {
                const double grey = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
                samples[i] = int32_t(std::clamp(std::lround(grey), 0L, 255L));
            } else {
                for (int c = 0; c < 3; ++c)
                    samples[i * 3 + size_t(c)] = int32_t(std::clamp(std::lround(rgb[c]), 0L, 255L));
            }
        }
    }
    return samples;
}

// A file name of this run under $TMPDIR (or /tmp).
inline std::string temporaryPath(const std::string& program, const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_" + program + "_" + std::to_string(getpid()) + "_" + name;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace QVBench
