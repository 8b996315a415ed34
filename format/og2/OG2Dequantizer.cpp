/*
 * Turns quantised integers into coefficients. set fills a table of reconstructions for indices -45
 * to 45, and both apply overloads read it, computing indices outside it directly; with noise on
 * they then subtract the dither pattern (sign -1). A zero step gives zeros and no noise, and set
 * must run before value or apply.
 */
#include "format/og2/OG2Dequantizer.h"

#include "format/og2/OG2NoiseTable.h"
#include "format/og2/OG2Status.h"
#include "format/og2/OG2WaveletTree.h"
#include "support/QVUtilException.h"

#include <algorithm>

namespace Quorvel {

namespace {

// Example, step 2 (half 1): c = 3 gives (3 - 0.44) x 2 + 1 = 6.12, and c = -3 gives -6.12.
inline float reconstruct(int32_t c, float step, float half)
{
    if (c == 0)
        return 0.0f;
    if (c < 0)
        return (float(c) + OG2Dequantizer::kDeadZone) * step - half;
    return (float(c) - OG2Dequantizer::kDeadZone) * step + half;
}

} // namespace

void OG2Dequantizer::set(bool noise, float step, uint8_t phaseX, uint8_t phaseY)
{
    noise_ = noise;
    step_ = step;
    half_ = step * 0.5f;
    phaseX_ = phaseX;
    phaseY_ = phaseY;
    // Each of the 91 entries holds index i at slot i + kTableReach.
    for (int i = -kTableReach; i <= kTableReach; ++i)
        table_[i + kTableReach] = reconstruct(i, step_, half_);
}

float OG2Dequantizer::value(int32_t c) const
{
    if (step_ == 0.0f)
        return 0.0f;
    if (c >= -kTableReach && c <= kTableReach)
        return table_[c + kTableReach];
    return reconstruct(c, step_, half_);
}

void OG2Dequantizer::apply(const int32_t* values, int64_t width, int64_t height, float* out, ptrdiff_t outStride,
                           int64_t x0, int64_t y0) const
{
    for (int64_t y = 0; y < height; ++y) {
        const int32_t* in = values + y * width;
        float* row = out + y * outStride;
        if (step_ == 0.0f) {
            std::fill(row, row + width, 0.0f);
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            const int32_t c = in[x];
            // The unsigned cast turns any c below -kTableReach into a huge value, so one
            // comparison keeps the lookup to -45..45.
            row[x] = uint32_t(c + kTableReach) <= uint32_t(2 * kTableReach) ? table_[c + kTableReach]
                                                                            : reconstruct(c, step_, half_);
        }
    }
    if (noise_ && step_ != 0.0f)
        addDitherNoise(out, width, height, outStride, step_, phaseX_, phaseY_, -1, x0, y0);
}

void OG2Dequantizer::apply(OG2BandImage& image, int64_t x0, int64_t y0) const
{
    // Checked even when noise is off.
    if (image.bandCount() != 1)
        throw QVUtilException(OG2_STS_NOISE_BANDS);
    float* plane = image.plane(0);
    for (int64_t y = 0; y < image.height(); ++y) {
        float* row = plane + y * image.stride();
        for (int64_t x = 0; x < image.width(); ++x)
            row[x] = value(int32_t(row[x]));
    }
    if (noise_ && step_ != 0.0f)
        addDitherNoise(image, step_, phaseX_, phaseY_, -1, x0, y0);
}

void addDitherNoise(float* plane, int64_t width, int64_t height, ptrdiff_t stride, float step, uint8_t phaseX,
                    uint8_t phaseY, int sign, int64_t x0, int64_t y0)
{
    const float* noise = og2NoiseTable();
    const float scale = sign < 0 ? -step : step;
    constexpr int64_t mask = OG2_NOISE_SIDE - 1;
    // The mask wraps offsets to the pattern's side, which must be a power of two; with two's
    // complement a negative x0 still lands in range.
    const int64_t c0 = (x0 + phaseX) & mask;
    const int64_t r0 = (y0 + phaseY) & mask;
    for (int64_t j = 0; j < height; ++j) {
        const float* noiseRow = noise + ((r0 + j) & mask) * OG2_NOISE_SIDE;
        float* row = plane + j * stride;
        for (int64_t i = 0; i < width; ++i)
            row[i] += scale * noiseRow[(c0 + i) & mask];
    }
}

void addDitherNoise(OG2BandImage& image, float step, uint8_t phaseX, uint8_t phaseY, int sign, int64_t x0, int64_t y0)
{
    if (image.bandCount() != 1)
        throw QVUtilException(OG2_STS_NOISE_BANDS);
    addDitherNoise(image.plane(0), image.width(), image.height(), image.stride(), step, phaseX, phaseY, sign, x0, y0);
}

} // namespace Quorvel
