#pragma once
// Dead-zone dequantisation of a chunk's integers into wavelet coefficients, and the dither
// pattern taken off the first band.
#include <cstddef>
#include <cstdint>

namespace Quorvel {

class OG2BandImage;

class OG2Dequantizer {
public:
    static constexpr float kDeadZone = 0.44f;

    void set(bool noise, float step, uint8_t phaseX, uint8_t phaseY);

    // The reconstruction of index c: 0 for 0, else sign(c) x (|c| + 0.06) x step, formed as the
    // table below is.
    float value(int32_t c) const;

    // Turns `values` (width x height integers, row by row) into coefficients written to `out`
    // (rows `outStride` floats apart), then takes the noise off when it is on. (x0, y0): the
    // first sample's place in the subband's grid.
    void apply(const int32_t* values, int64_t width, int64_t height, float* out, ptrdiff_t outStride, int64_t x0,
               int64_t y0) const;
    // The same on a one-band image holding the integers as floats.
    void apply(OG2BandImage& image, int64_t x0, int64_t y0) const;

private:
    static constexpr int kTableReach = 45;
    bool noise_ = false;
    float step_ = 0.0f;
    float half_ = 0.0f;
    uint8_t phaseX_ = 0, phaseY_ = 0;
    float table_[2 * kTableReach + 1] = {};
};

// Adds (sign x step) x the noise pattern to every sample of a one-band plane (8029 otherwise),
// the pattern starting at column (x0 + phase x) mod 128 and row (y0 + phase y) mod 128.
void addDitherNoise(OG2BandImage& image, float step, uint8_t phaseX, uint8_t phaseY, int sign, int64_t x0, int64_t y0);
void addDitherNoise(float* plane, int64_t width, int64_t height, ptrdiff_t stride, float step, uint8_t phaseX,
                    uint8_t phaseY, int sign, int64_t x0, int64_t y0);

} // namespace Quorvel
