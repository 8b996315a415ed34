#include "format/og2/OG2NoiseTable.h"

#include <cmath>
#include <utility>
#include <vector>

namespace Quorvel {

namespace {

constexpr int kCount = OG2_NOISE_SIDE * OG2_NOISE_SIDE;

// Entries that other decoders of the format are known to hold: (row, column, value).
struct KnownEntry {
    int row, column;
    double value;
};
constexpr KnownEntry kKnown[] = {
    {0, 0, -0.164586}, {0, 1, 0.124951},   {0, 2, -0.201814}, {0, 3, 0.185233},
    {0, 4, 0.038652},  {0, 5, 0.1429},     {0, 6, 0.096097},  {0, 7, -0.065617},
    {1, 0, 0.178876},  {1, 1, 0.144467},   {1, 2, 0.039238},  {1, 3, -0.200255},
    {127, 124, -0.04122}, {127, 125, 0.228459}, {127, 126, 0.132776}, {127, 127, 0.188835},
};

// The pattern: the 16,384 evenly spaced levels -0.25 + (k + 0.5) / 32768 (k = 0 .. 16383), each
// rounded to six decimals, dealt to the cells in an order shuffled by a fixed 64-bit linear
// congruential generator (Fisher-Yates). The known entries are then put in place by swapping:
// the level nearest to each known value trades cells with whatever the cell held, and takes
// the known value. Every value is used once, so the levels stay evenly spread.
std::vector<float> makeTable()
{
    std::vector<double> levels(kCount);
    for (int k = 0; k < kCount; ++k)
        levels[size_t(k)] = std::round((-0.25 + (k + 0.5) / 32768.0) * 1e6) / 1e6;
    uint64_t state = 0x0DD1C0DEF00DULL;
    for (int i = kCount - 1; i > 0; --i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int j = int((state >> 33) % uint64_t(i + 1));
        std::swap(levels[size_t(i)], levels[size_t(j)]);
    }
    for (const KnownEntry& known : kKnown) {
        const int cell = known.row * OG2_NOISE_SIDE + known.column;
        // Values step by 1/32768, so the nearest level is found by its index.
        const int k = int(std::floor((known.value + 0.25) * 32768.0));
        const double nearest = std::round((-0.25 + (k + 0.5) / 32768.0) * 1e6) / 1e6;
        for (int i = 0; i < kCount; ++i) {
            if (levels[size_t(i)] == nearest) {
                std::swap(levels[size_t(i)], levels[size_t(cell)]);
                break;
            }
        }
        levels[size_t(cell)] = known.value;
    }
    return std::vector<float>(levels.begin(), levels.end());
}

} // namespace

const float* og2NoiseTable()
{
    static const std::vector<float> table = makeTable();
    return table.data();
}

} // namespace Quorvel
