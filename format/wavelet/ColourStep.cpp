/*
 * Undoes colour steps on integer band samples. ColourStep reads a record's transform code once and
 * derives the inverse code, whether a transform runs and the level shift. apply then adds the
 * shift on subband 0 and runs the paired transform over bands 0-2; the row form loops the strip
 * form over rows. undoBlackSeparation and the helpers work on band pointers the caller supplies.
 */
#include "format/wavelet/ColourStep.h"

#include "format/og3/OG3ImageInfoRecord.h"

#include <algorithm>

namespace Quorvel {

namespace {

// floor((v + 8192) / 16384): v / 16384 in 14-bit fixed point, halves upward, on exact products.
inline int64_t R(int64_t v)
{
    return (v + 8192) >> 14;
}

inline int32_t narrow(int64_t v)
{
    // Keeps the low 32 bits, so results outside int32_t wrap modulo 2^32 rather than being
    // clamped.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Each step adds a rounded product of values already known to one value, so it can be undone by
// subtracting the same term; products are formed in 64 bits so they cannot overflow before R.
void transformA(int32_t* b0p, int32_t* b1p, int32_t* b2p, ptrdiff_t step, size_t count)
{
    for (size_t i = 0; i < count; ++i, b0p += step, b1p += step, b2p += step) {
        const int64_t b0 = *b0p, b1 = *b1p, b2 = *b2p;
        const int64_t d1 = b0 - b1;
        const int64_t d2 = b2 - b1;
        int64_t t = d1 + R(-22640 * d2);
        const int64_t c = d2 + R(19309 * t);
        int64_t u = b1 + R(24279 * d2 - 11469 * d1);
        t = t + u;
        u = u + R(19637 * c) - t;
        *b0p = narrow(t);
        *b1p = narrow(c);
        *b2p = narrow(u);
    }
}

void transformB(int32_t* b0p, int32_t* b1p, int32_t* b2p, ptrdiff_t step, size_t count)
{
    for (size_t i = 0; i < count; ++i, b0p += step, b1p += step, b2p += step) {
        const int64_t b0 = *b0p, b1 = *b1p, b2 = *b2p;
        // Recovers transformA's intermediates in reverse order: its u before t was added, then d2,
        // then d1, then b1, so w + u and v + u give back b0 and b2.
        int64_t u = b2 + b0 - R(19637 * b1);
        const int64_t v = b1 - R(19309 * (b0 - u));
        const int64_t w = b0 - u - R(-22640 * v);
        u = u - R(24279 * v - 11469 * w);
        *b0p = narrow(w + u);
        *b1p = narrow(u);
        *b2p = narrow(v + u);
    }
}

} // namespace

uint8_t inverseTransformCode(int code)
{
    // 4 and 10 swap, 7 and 13 swap, 16 goes to 7. 1, 19 and 20, for which applyColourTransform
    // does nothing, map to themselves.
    switch (code) {
    case 1: return 1;
    case 4: return 10;
    case 7: return 13;
    case 10: return 4;
    case 13: return 7;
    case 16: return 7;
    case 19: return 19;
    case 20: return 20;
    default: return kNoInverseTransform;
    }
}

void applyColourTransform(int code, int32_t* const* bandRows, ptrdiff_t step, size_t count)
{
    switch (code) {
    case 4:
    case 7:
        transformB(bandRows[0], bandRows[1], bandRows[2], step, count);
        break;
    case 10:
    case 13:
    case 16:
    case 18:
        transformA(bandRows[0], bandRows[1], bandRows[2], step, count);
        break;
    default:
        break;
    }
}

void addLevelShift(int32_t shift, bool skipBands1And2, int32_t* const* bandRows, int bandCount, ptrdiff_t step,
                   size_t count)
{
    if (shift == 0)
        return;
    for (int b = 0; b < bandCount; ++b) {
        if (skipBands1And2 && (b == 1 || b == 2))
            continue;
        int32_t* p = bandRows[b];
        for (size_t i = 0; i < count; ++i, p += step)
            *p = narrow(int64_t(*p) + shift);
    }
}

void undoBlackSeparation(int32_t* const* bandRows, int32_t width, int32_t height, ptrdiff_t rowStride,
                         int32_t minimum, int32_t maximum, bool fromMinimum)
{
    auto clamp = [minimum, maximum](int64_t v) {
        return static_cast<int32_t>(std::max<int64_t>(minimum, std::min<int64_t>(maximum, v)));
    };
    for (int32_t r = 0; r < height; ++r) {
        int32_t* c = bandRows[0] + r * rowStride;
        int32_t* m = bandRows[1] + r * rowStride;
        int32_t* y = bandRows[2] + r * rowStride;
        int32_t* k = bandRows[3] + r * rowStride;
        for (int32_t x = 0; x < width; ++x) {
            if (fromMinimum) {
                // With c 100, m 80, y 120, k 30 and range 0..255, black is 80 - 30 = 50; k becomes
                // 50 and c, m, y become 50, 30, 70. black uses k before it is overwritten.
                const int32_t black = clamp(int64_t(std::min({c[x], m[x], y[x]})) - k[x]);
                k[x] = black;
                c[x] = clamp(int64_t(c[x]) - black);
                m[x] = clamp(int64_t(m[x]) - black);
                y[x] = clamp(int64_t(y[x]) - black);
            } else {
                c[x] = clamp(c[x]);
                m[x] = clamp(m[x]);
                y[x] = clamp(y[x]);
                k[x] = clamp(k[x]);
            }
        }
    }
}

int32_t levelShiftOf(const OG3ImageInfoRecord& record)
{
    if ((record.parameterB != 19 && record.parameterB != 20) || record.sampleMin < 0)
        return 0;
    // The largest power of two not above sampleMax: 255 halves seven times down to 1, giving 128;
    // 256 gives 256.
    int32_t shift = 1;
    for (int32_t v = record.sampleMax; v > 1; v /= 2)
        shift *= 2;
    return shift;
}

ColourStep::ColourStep(const OG3ImageInfoRecord& record)
    : inverseCode_(inverseTransformCode(record.parameterB)),
      transformRuns_(!(record.parameterB == 1 || record.parameterB == 19 || record.parameterB == 20)),
      levelShift_(levelShiftOf(record)), skipBands1And2_(record.parameterB == 20), bandCount_(record.bandCount)
{
}

void ColourStep::apply(int32_t* const* bandBuffers, size_t count, int subband) const
{
    if (subband == 0 && levelShift_ != 0)
        addLevelShift(levelShift_, skipBands1And2_, bandBuffers, bandCount_, 1, count);
    if (transformRuns_ && bandCount_ >= 3)
        applyColourTransform(inverseCode_, bandBuffers, 1, count);
}

} // namespace Quorvel

namespace Quorvel {

void ColourStep::apply(int32_t* const* bandBuffers, ptrdiff_t rowStride, size_t width, size_t rows,
                       int subband) const
{
    // Returns before copying any pointers when neither step would change a sample.
    if (!(subband == 0 && levelShift_ != 0) && !(transformRuns_ && bandCount_ >= 3))
        return;
    // A copy of the band pointers, advanced one row at a time, so the caller's array stays as it
    // was; bandBuffers must hold bandCount_ pointers.
    std::vector<int32_t*> row(bandBuffers, bandBuffers + bandCount_);
    for (size_t r = 0; r < rows; ++r) {
        apply(row.data(), width, subband);
        for (int32_t*& p : row)
            p += rowStride;
    }
}

} // namespace Quorvel
