#pragma once
#include <cstdint>

#include "image/ColorMap.h"

namespace Quorvel {

// Row routines of the converters: one pass over a pair of rows, destination first, with the
// kernel's per-pixel step. Which of the four routines runs (no map, source map, destination
// map, both) is decided once per conversion, so the pixel loops test no setting. Counts are
// the pixels both rows hold; steps are in elements of each side.

// A source sample that is no entry of the source map reads this pixel instead.
template <typename S>
inline const S* missingEntry()
{
    static const S zeros[4] = {};
    return zeros;
}

// Palette entries of a map read as the source element type.
template <typename S>
struct PaletteEntries {
    explicit PaletteEntries(const ColorMap& map)
        : base(static_cast<const S*>(map.data())), stride(map.properties().samplesPerPixel()),
          count(map.entryCount() < 0 ? 0 : uint32_t(map.entryCount()))
    {
    }

    const S* entry(S index) const
    {
        const uint32_t i = uint32_t(index);
        return i < count ? base + size_t(i) * size_t(stride) : missingEntry<S>();
    }

    const S* base;
    int32_t stride;
    uint32_t count;
};

// The index of the destination entry nearest to a converted colour, as a destination
// sample. A map that yields no entry gives index 0.
template <typename D>
inline D paletteIndex(const ColorMap& map, const D* colour)
{
    const int32_t index = map.nearestEntry(colour);
    if (index < 0)
        return D(0);
    if constexpr (std::is_floating_point_v<D>)
        return D(index);
    else
        return D(uint32_t(index));
}

template <typename Kernel>
struct RowConversion {
    using S = typename Kernel::Source;
    using D = typename Kernel::Destination;

    static void plain(const Kernel& kernel, D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count)
    {
        if constexpr (requires { kernel.convertRow(d, dStep, s, sStep, count); }) {
            kernel.convertRow(d, dStep, s, sStep, count);
        } else {
            for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep)
                kernel.convertPixel(d, s);
        }
    }

    static void sourceMap(const Kernel& kernel, const PaletteEntries<S>& entries, D* d, int32_t dStep, const S* s,
                          int32_t sStep, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep)
            kernel.convertPixel(d, entries.entry(*s));
    }

    static void destinationMap(const Kernel& kernel, const ColorMap& map, D* d, int32_t dStep, const S* s,
                               int32_t sStep, int32_t count)
    {
        D colour[4] = {};
        for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep) {
            kernel.convertPixel(colour, s);
            *d = paletteIndex(map, colour);
        }
    }

    static void bothMaps(const Kernel& kernel, const PaletteEntries<S>& entries, const ColorMap& map, D* d,
                         int32_t dStep, const S* s, int32_t sStep, int32_t count)
    {
        D colour[4] = {};
        for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep) {
            kernel.convertPixel(colour, entries.entry(*s));
            *d = paletteIndex(map, colour);
        }
    }
};

} // namespace Quorvel
