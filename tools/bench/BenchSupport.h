#pragma once
// Pieces shared by the benchmark programs: the smoke-run switch and natural-looking content.
#include <algorithm>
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
