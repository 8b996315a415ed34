/*
 * Builds pixel buffers in each HostLayout, then reads and writes samples through position.
 * position adds the guard, the shift, the row offset and the band offset. sampleBytes packs only
 * the described samples, so memories of different layouts can be compared.
 * expectOnlySamplesWritten checks that every other byte, including guards and padding, still holds
 * UNTOUCHED.
 */
#include "tests/common/HostPixelMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QuorvelTest {

HostPixelMemory::HostPixelMemory(int32_t width, int32_t height, int32_t components, int32_t sampleBytes,
                                 HostLayout layout, int32_t shift, int32_t extraStride)
    : components(components), bytes(sampleBytes), shift_(shift)
{
    size_t total = 0;
    switch (layout) {
    case HostLayout::Pixel:
    case HostLayout::PixelReversedWithSpare: {
        const bool spare = layout == HostLayout::PixelReversedWithSpare;
        interleave = 0;
        // The reversed layout puts component i at sample components - i, so sample 0 is the spare:
        // 3 components sit at 3, 2 and 1.
        samplesPerPixel = components + (spare ? 1 : 0);
        for (int32_t i = 0; i < components; ++i)
            bandOffsets[i] = spare ? components - i : i;
        // Rows carry three samples of padding: width 4 with 3 one-byte samples gives 15 bytes.
        rowStride = width * samplesPerPixel * bytes + 3 * bytes + extraStride;
        total = size_t(rowStride) * size_t(height);
        break;
    }
    case HostLayout::Line:
        interleave = 1;
        for (int32_t i = 0; i < components; ++i)
            bandOffsets[i] = (components - 1 - i) * width;
        rowStride = width * components * bytes + 2 * bytes + extraStride;
        total = size_t(rowStride) * size_t(height);
        break;
    case HostLayout::Band: {
        interleave = 2;
        rowStride = width * bytes + extraStride;
        // Planes start on whole samples past the rows of the plane before.
        const int32_t plane = (rowStride * height + bytes - 1) / bytes;
        for (int32_t i = 0; i < components; ++i)
            bandOffsets[i] = i * plane;
        // Each plane before the last takes a whole plane step, and the last needs only its rows.
        total = size_t(components - 1) * size_t(plane) * size_t(bytes) + size_t(rowStride) * size_t(height);
        break;
    }
    }
    // Reserves GUARD bytes on each side plus the shift, all set to UNTOUCHED.
    memory.assign(total + 2 * GUARD + size_t(shift), UNTOUCHED);
}

size_t HostPixelMemory::position(int32_t x, int32_t y, int32_t i) const
{
    const int64_t step = interleave == 0 ? samplesPerPixel : 1;
    // Band offsets count samples, so they are scaled by the sample size together with the column.
    return GUARD + size_t(shift_) + size_t(y) * size_t(rowStride) + size_t((x * step + bandOffsets[i]) * bytes);
}

double HostPixelMemory::sample(int32_t x, int32_t y, int32_t i) const
{
    const uint8_t* p = memory.data() + position(x, y, i);
    if (bytes == 1)
        return *p;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    // Any size other than 1 or 2 is read as a 4-byte float.
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void HostPixelMemory::setSample(int32_t x, int32_t y, int32_t i, double value)
{
    uint8_t* p = memory.data() + position(x, y, i);
    if (bytes == 1) {
        *p = uint8_t(value);
    } else if (bytes == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    } else {
        const float v = float(value);
        std::memcpy(p, &v, 4);
    }
}

std::vector<uint8_t> HostPixelMemory::sampleBytes(int32_t width, int32_t height) const
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t i = 0; i < components; ++i) {
                const uint8_t* p = memory.data() + position(x, y, i);
                out.insert(out.end(), p, p + bytes);
            }
    return out;
}

void HostPixelMemory::expectOnlySamplesWritten(int32_t width, int32_t height) const
{
    std::vector<bool> described(memory.size(), false);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t i = 0; i < components; ++i)
                for (int32_t b = 0; b < bytes; ++b)
                    described[position(x, y, i) + size_t(b)] = true;
    for (size_t at = 0; at < memory.size(); ++at)
        if (!described[at]) {
            // The assertion is fatal, so the check stops at the first changed byte.
            ASSERT_EQ(memory[at], UNTOUCHED) << "byte " << at;
        }
}

} // namespace QuorvelTest
