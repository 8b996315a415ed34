#pragma once
// Pixel memory laid out the ways hosts lay it out: whole pixels, pixels with their samples
// reversed and a spare one, one run per band in each row, or one plane per band. It may
// start a few bytes past an aligned address and have rows a few bytes longer than the
// layout needs, as memory right behind a file header does. Guard bytes lie around it, and
// every byte starts as UNTOUCHED.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuorvelTest {

enum class HostLayout { Pixel, PixelReversedWithSpare, Line, Band };

struct HostPixelMemory {
    static constexpr uint8_t UNTOUCHED = 0xA5;
    static constexpr size_t GUARD = 64;

    // width x height pixels of `components` samples of `sampleBytes` bytes each; `shift` bytes
    // past an aligned start, each row `extraStride` bytes longer.
    HostPixelMemory(int32_t width, int32_t height, int32_t components, int32_t sampleBytes, HostLayout layout,
                    int32_t shift = 0, int32_t extraStride = 0);

    // The layout: interleave (0 pixel, 1 line, 2 band), samples per pixel, band offsets in
    // samples, row stride in bytes.
    int32_t interleave = 0;
    int32_t samplesPerPixel = 1;
    int32_t bandOffsets[4] = {};
    int32_t rowStride = 0;
    int32_t components;
    int32_t bytes;

    // Where the first pixel lies.
    uint8_t* pixels() { return memory.data() + GUARD + size_t(shift_); }
    const uint8_t* pixels() const { return memory.data() + GUARD + size_t(shift_); }

    // Byte position of component i of pixel (x, y) inside the memory.
    size_t position(int32_t x, int32_t y, int32_t i) const;
    // The sample's value, whatever its type (1: 8-bit, 2: 16-bit, 4: float).
    double sample(int32_t x, int32_t y, int32_t i) const;
    void setSample(int32_t x, int32_t y, int32_t i, double value);
    // The bytes of every described sample of the first width x height pixels, pixel by pixel in
    // component order: what two memories of different layouts are compared by.
    std::vector<uint8_t> sampleBytes(int32_t width, int32_t height) const;
    // Every byte that no described sample of the first width x height pixels covers still holds
    // UNTOUCHED.
    void expectOnlySamplesWritten(int32_t width, int32_t height) const;

    std::vector<uint8_t> memory;

private:
    int32_t shift_;
};

} // namespace QuorvelTest
