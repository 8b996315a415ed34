#pragma once
#include <bit>
#include <cstdint>

#include "convert/CmykLabTable.h"
#include "convert/PixelKernel.h"

namespace Quorvel {

// Per-pixel colour kernels of the colour-space pairs, one class template per pair over the
// source (S) and destination (D) element types. Each kernel's setup checks the pair and
// copies the band maps it reads; its convertPixel converts one pixel, reading component c
// of the source at pixel + source band offset c and writing through the destination band
// offsets, components in canonical order. A grey side has no band map: its single sample is
// the pixel's first. convertPixel is a plain member: row loops call it directly.
//
// Arithmetic is in double precision on the sample values; constants written with an f are
// single-precision values.

// The inverse of the RGB to YIQ matrix, as single-precision coefficients.
struct YiqCoefficients {
    static constexpr float c0 = 0.945216060f;   // I into R
    static constexpr float c1 = 0.632716060f;   // Q into R
    static constexpr float c2 = -0.289351851f;  // I into G
    static constexpr float c3 = -0.601851881f;  // Q into G
    static constexpr float c4 = -1.09953701f;   // I into B
    static constexpr float c5 = 1.71296299f;    // Q into B
};
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c0) == 0x3F71F9AEu);
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c1) == 0x3F21F9AEu);
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c2) == 0xBE9425EDu);
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c3) == 0xBF1A12F7u);
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c4) == 0xBF8CBDA1u);
static_assert(std::bit_cast<uint32_t>(YiqCoefficients::c5) == 0x3FDB425Fu);

// Setup shared by the pair kernels.
template <typename S, typename D>
class PairKernel : public PixelKernel<S, D> {
protected:
    // Common setup, then the pair test (15001).
    void setupPair(const PixelProperties& destination, const PixelProperties& source, int32_t sourceSpace,
                   int32_t destinationSpace)
    {
        this->setupCommon(destination, source);
        if (source.colorSpace() != sourceSpace || destination.colorSpace() != destinationSpace)
            throw QVUtilException(QV_STS_CONVERTER_COLOR_SPACES);
    }

    // The grey kernels do not test the pair, but their colour side must have the three
    // components whose offsets they copy.
    static void requireComponents(const PixelProperties& side, int32_t count)
    {
        if (side.componentCount() < count)
            throw QVUtilException(QV_STS_CONVERTER_COLOR_SPACES);
    }

    static void copyOffsets(const PixelProperties& side, int32_t count, int32_t* offsets)
    {
        for (int32_t i = 0; i < count; ++i)
            offsets[i] = side.bandOffset(i);
    }

    // Where a grey side keeps its sample: its band offset when it is described as grey (a
    // host may place it after other samples of its own), else the pixel's first sample.
    static int32_t greyOffset(const PixelProperties& side)
    {
        return side.colorSpace() == COLOR_SPACE_GRAY ? side.bandOffset(0) : 0;
    }
};

template <typename T>
inline double minOf3(T a, T b, T c)
{
    T m = a < b ? a : b;
    return double(m < c ? m : c);
}

// A CMYK sample as a table input: float samples truncated toward zero, all held to 0..255.
template <typename S>
inline int32_t tableInput(S v)
{
    if constexpr (isFloatSample<S>) {
        if (!(v > 0.0f))
            return 0;
        return v >= 255.0f ? 255 : int32_t(v);
    } else {
        return v > 255 ? 255 : int32_t(v);
    }
}

// CMYK to RGB. Into 8-bit samples from 8-bit and float sources through the Lab table;
// otherwise by arithmetic with the destination maximum as full ink, the result fitted into
// the destination range. No source range or scale applies.
template <typename S, typename D>
class CmykToRgbKernel : public PairKernel<S, D> {
public:
    static constexpr bool usesTable = isNarrowDestination<D> && !std::is_same_v<S, uint16_t>;

    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_CMYK, COLOR_SPACE_RGB);
        this->copyOffsets(destination, 3, dst_);
        this->copyOffsets(source, 4, src_);
    }

    void convertPixel(D* d, const S* s) const
    {
        if constexpr (usesTable) {
            int32_t r, g, b;
            cmykToRgbByTable(tableInput(s[src_[0]]), tableInput(s[src_[1]]), tableInput(s[src_[2]]),
                             tableInput(s[src_[3]]), r, g, b);
            storeTable(d, r, g, b);
        } else {
            const double max = double(this->destinationRange.maximum);
            const double c = double(s[src_[0]]);
            const double m = double(s[src_[1]]);
            const double y = double(s[src_[2]]);
            const double k = double(s[src_[3]]);
            const double t = 1.0 - k / max;
            const auto channel = [&](double ink) {
                const double v = ((max - (ink + k) * 0.5) + (max - (k + t * ink))) * 0.5;
                if constexpr (isNarrowDestination<D>) {
                    // Truncated, kept to 16 bits, then clamped.
                    const uint16_t wrapped = uint16_t(truncateToInteger(v));
                    return this->fitValue(double(wrapped));
                } else {
                    return this->fitValue(v);
                }
            };
            d[dst_[0]] = channel(c);
            d[dst_[1]] = channel(m);
            d[dst_[2]] = channel(y);
        }
    }

    // Runs of one colour are common in CMYK images and the table conversion is costly:
    // a pixel equal to the one before reuses its result.
    void convertRow(D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) const
        requires usesTable
    {
        if (count <= 0)
            return;
        int32_t key[4] = {-1, -1, -1, -1};
        int32_t r = 0, g = 0, b = 0;
        for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep) {
            const int32_t c = tableInput(s[src_[0]]);
            const int32_t m = tableInput(s[src_[1]]);
            const int32_t y = tableInput(s[src_[2]]);
            const int32_t k = tableInput(s[src_[3]]);
            if (c != key[0] || m != key[1] || y != key[2] || k != key[3]) {
                cmykToRgbByTable(c, m, y, k, r, g, b);
                key[0] = c;
                key[1] = m;
                key[2] = y;
                key[3] = k;
            }
            storeTable(d, r, g, b);
        }
    }

private:
    void storeTable(D* d, int32_t r, int32_t g, int32_t b) const
    {
        d[dst_[0]] = clampU8(this->destinationRange, uint8_t(r));
        d[dst_[1]] = clampU8(this->destinationRange, uint8_t(g));
        d[dst_[2]] = clampU8(this->destinationRange, uint8_t(b));
    }

    int32_t dst_[3] = {};
    int32_t src_[4] = {};
};

// CMYK to RGBK: each ink halved with black, black as the smallest ink.
template <typename S, typename D>
class CmykToRgbkKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_CMYK, COLOR_SPACE_RGBK);
        this->copyOffsets(destination, 4, dst_);
        this->copyOffsets(source, 4, src_);
    }

    void convertPixel(D* d, const S* s) const
    {
        const double max = double(this->destinationRange.maximum);
        const S c = s[src_[0]], m = s[src_[1]], y = s[src_[2]], k = s[src_[3]];
        d[dst_[0]] = this->mapValue(max - (double(c) + double(k)) * 0.5);
        d[dst_[1]] = this->mapValue(max - (double(m) + double(k)) * 0.5);
        d[dst_[2]] = this->mapValue(max - (double(y) + double(k)) * 0.5);
        d[dst_[3]] = this->mapValue(minOf3(c, m, y));
    }

private:
    int32_t dst_[4] = {};
    int32_t src_[4] = {};
};

// RGB to CMYK: complements of the destination maximum with the common part moved to black.
template <typename S, typename D>
class RgbToCmykKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_RGB, COLOR_SPACE_CMYK);
        this->copyOffsets(source, 3, src_);
        this->copyOffsets(destination, 4, dst_);
    }

    void convertPixel(D* d, const S* s) const
    {
        if constexpr (isNarrowDestination<D> && isFloatSample<S>) {
            const float max = float(this->destinationRange.maximum);
            const float c = max - s[src_[0]];
            const float m = max - s[src_[1]];
            const float y = max - s[src_[2]];
            const float k = float(minOf3(c, m, y));
            d[dst_[0]] = clampF32ToU8(this->destinationRange, c - k);
            d[dst_[1]] = clampF32ToU8(this->destinationRange, m - k);
            d[dst_[2]] = clampF32ToU8(this->destinationRange, y - k);
            d[dst_[3]] = clampF32ToU8(this->destinationRange, k);
        } else if constexpr (isNarrowDestination<D>) {
            // Complements in the source sample's integer width.
            const int32_t max = this->destinationRange.maximum;
            const S c = S(max - int32_t(s[src_[0]]));
            const S m = S(max - int32_t(s[src_[1]]));
            const S y = S(max - int32_t(s[src_[2]]));
            const S k = S(minOf3(c, m, y));
            d[dst_[0]] = clampInteger(S(c - k));
            d[dst_[1]] = clampInteger(S(m - k));
            d[dst_[2]] = clampInteger(S(y - k));
            d[dst_[3]] = clampInteger(k);
        } else {
            const double max = double(this->destinationRange.maximum);
            const double c = max - double(s[src_[0]]);
            const double m = max - double(s[src_[1]]);
            const double y = max - double(s[src_[2]]);
            const double k = c < m ? (c < y ? c : y) : (m < y ? m : y);
            d[dst_[0]] = this->fitValue(c - k);
            d[dst_[1]] = this->fitValue(m - k);
            d[dst_[2]] = this->fitValue(y - k);
            d[dst_[3]] = this->fitValue(k);
        }
    }

private:
    D clampInteger(int32_t v) const
    {
        const SampleRange<D>& r = this->destinationRange;
        return v > int32_t(r.maximum) ? r.maximum : (v < int32_t(r.minimum) ? r.minimum : D(v));
    }

    int32_t src_[3] = {};
    int32_t dst_[4] = {};
};

// RGB to grey: a weighted sum of the three components into the grey sample. The two
// families sum in opposite orders, which changes some truncated results.
template <typename S, typename D>
class RgbToGrayKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupCommon(destination, source);
        this->requireComponents(source, 3);
        this->copyOffsets(source, 3, src_);
        grey_ = this->greyOffset(destination);
    }

    void convertPixel(D* d, const S* s) const
    {
        const double r = double(s[src_[0]]);
        const double g = double(s[src_[1]]);
        const double b = double(s[src_[2]]);
        if constexpr (isNarrowDestination<D>)
            d[grey_] = this->mapValue(0.1 * b + 0.6 * g + 0.3 * r);
        else
            d[grey_] = this->mapValue(0.3 * r + 0.6 * g + 0.1 * b);
    }

private:
    int32_t src_[3] = {};
    int32_t grey_ = 0;
};

// YIQ to RGB through the inverse matrix.
template <typename S, typename D>
class YiqToRgbKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_YIQ, COLOR_SPACE_RGB);
        this->copyOffsets(destination, 3, dst_);
        this->copyOffsets(source, 3, src_);
    }

    void convertPixel(D* d, const S* s) const
    {
        using K = YiqCoefficients;
        const double y = double(s[src_[0]]);
        const double i = double(s[src_[1]]);
        const double q = double(s[src_[2]]);
        d[dst_[0]] = this->mapValue(y + double(K::c0) * i + double(K::c1) * q);
        d[dst_[1]] = this->mapValue(y + double(K::c2) * i + double(K::c3) * q);
        d[dst_[2]] = this->mapValue(y + double(K::c4) * i + double(K::c5) * q);
    }

private:
    int32_t dst_[3] = {};
    int32_t src_[3] = {};
};

// RGB to YIQ.
template <typename S, typename D>
class RgbToYiqKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_RGB, COLOR_SPACE_YIQ);
        this->copyOffsets(destination, 3, dst_);
        this->copyOffsets(source, 3, src_);
    }

    void convertPixel(D* d, const S* s) const
    {
        const double r = double(s[src_[0]]);
        const double g = double(s[src_[1]]);
        const double b = double(s[src_[2]]);
        d[dst_[0]] = this->mapValue(double(0.3f) * r + double(0.6f) * g + double(0.1f) * b);
        d[dst_[1]] = this->mapValue(double(0.6f) * r - double(0.28f) * g - double(0.32f) * b);
        d[dst_[2]] = this->mapValue(double(0.21f) * r - double(0.53f) * g + double(0.32f) * b);
    }

private:
    int32_t dst_[3] = {};
    int32_t src_[3] = {};
};

// CMYK to YIQK: luminance from paper white less the inks, I and Q from the inks, the
// fourth component the smallest ink.
template <typename S, typename D>
class CmykToYiqkKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_CMYK, COLOR_SPACE_YIQK);
        this->copyOffsets(destination, 4, dst_);
        this->copyOffsets(source, 4, src_);
    }

    void convertPixel(D* d, const S* s) const
    {
        const S cs = s[src_[0]], ms = s[src_[1]], ys = s[src_[2]];
        const double c = double(cs), m = double(ms), y = double(ys), k = double(s[src_[3]]);
        const double luma = 255.0 - double(0.5f) * k - double(0.15f) * c - double(0.3f) * m - double(0.05f) * y;
        const double i = double(0.16f) * y + double(0.14f) * m - double(0.3f) * c;
        const double q = double(0.265f) * m - double(0.105f) * c - double(0.16f) * y;
        d[dst_[0]] = this->mapValue(luma);
        d[dst_[1]] = this->mapValue(i);
        d[dst_[2]] = this->mapValue(q);
        d[dst_[3]] = this->mapValue(minOf3(cs, ms, ys));
    }

private:
    int32_t dst_[4] = {};
    int32_t src_[4] = {};
};

// YIQK to CMYK: the complements of the RGB colour that YIQ to RGB gives (on a fixed scale of
// 255), with the fourth component deciding how much of their common part becomes black.
// Into 8-bit samples an output above the source range is clamped, not wrapped: black can
// reach twice the scale.
template <typename S, typename D>
class YiqkToCmykKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_YIQK, COLOR_SPACE_CMYK);
        this->copyOffsets(source, 4, src_);
        this->copyOffsets(destination, 4, dst_);
    }

    void convertPixel(D* d, const S* s) const
    {
        using K = YiqCoefficients;
        const double y = double(s[src_[0]]);
        const double i = double(s[src_[1]]);
        const double q = double(s[src_[2]]);
        const double k4 = double(s[src_[3]]);
        float c, m, ye;
        if constexpr (isNarrowDestination<D>) {
            c = complement(255.0 - (y + (double(K::c0) * i + double(K::c1) * q)));
            m = complement(255.0 - (y + (double(K::c2) * i + double(K::c3) * q)));
            ye = complement(255.0 - (y + (double(K::c4) * i + double(K::c5) * q)));
        } else {
            c = complement(255.0 - (y + double(K::c0) * i + double(K::c1) * q));
            m = complement(255.0 - (y + double(K::c2) * i + double(K::c3) * q));
            ye = complement(255.0 - (y + double(K::c4) * i + double(K::c5) * q));
        }
        const double twiceMin = 2.0 * minOf3(c, m, ye);
        double kept = k4 > 0 ? k4 : 0.0;
        if (kept >= twiceMin)
            kept = twiceMin;
        if constexpr (!isFloatSample<S>)
            kept = double(truncateToInteger(kept));
        double black = twiceMin - kept;
        if constexpr (std::is_same_v<S, float> && std::is_same_v<D, float>)
            black = double(float(black));
        d[dst_[0]] = finish(2.0 * c - black);
        d[dst_[1]] = finish(2.0 * m - black);
        d[dst_[2]] = finish(2.0 * ye - black);
        d[dst_[3]] = finish(black);
    }

private:
    // Held in single precision within 0..255; not a number gives 0.
    static float complement(double v)
    {
        const float f = float(v);
        return f >= 255.0f ? 255.0f : (f > 0.0f ? f : 0.0f);
    }

    D finish(double v) const
    {
        if constexpr (isFloatSample<S>)
            return this->scaleValue(v);
        else
            return this->scaleValue(double(truncateToInteger(v)));
    }

    int32_t src_[4] = {};
    int32_t dst_[4] = {};
};

// YIQK to RGB in two stages through an intermediate CMYK pixel of the source's sample type:
// YIQK to CMYK from the source type to itself, then CMYK to RGB. The composite's own ranges
// are set up (and narrowed by windows) but not read; each stage uses its own.
template <typename S, typename D>
class YiqkToRgbKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupPair(destination, source, COLOR_SPACE_YIQK, COLOR_SPACE_RGB);
        PixelProperties intermediate = source;
        intermediate.setColorSpace(COLOR_SPACE_CMYK);
        intermediate.setBandOffsets(nullptr);
        first_.setup(intermediate, source);
        second_.setup(destination, intermediate);
    }

    void convertPixel(D* d, const S* s) const
    {
        first_.convertPixel(intermediate_, s);
        second_.convertPixel(d, intermediate_);
    }

    const YiqkToCmykKernel<S, S>& firstStage() const { return first_; }
    const CmykToRgbKernel<S, D>& secondStage() const { return second_; }

private:
    YiqkToCmykKernel<S, S> first_;
    CmykToRgbKernel<S, D> second_;
    // Rewritten for every pixel; a converter is used by one thread at a time.
    mutable S intermediate_[4] = {};
};

// Grey to RGB: the mapped grey sample written to the three components.
template <typename S, typename D>
class GrayToRgbKernel : public PairKernel<S, D> {
public:
    void setup(const PixelProperties& destination, const PixelProperties& source) override
    {
        this->setupCommon(destination, source);
        this->requireComponents(destination, 3);
        this->copyOffsets(destination, 3, dst_);
        grey_ = this->greyOffset(source);
    }

    // After the windows, once per conversion of that many pixels.
    void prepare(int64_t pixels = 0) { map_.build(*this, pixels); }

    void convertPixel(D* d, const S* s) const
    {
        const D v = map_(s[grey_]);
        d[dst_[0]] = v;
        d[dst_[1]] = v;
        d[dst_[2]] = v;
    }

    void convertRow(D* d, int32_t dStep, const S* s, int32_t sStep, int32_t count) const
    {
        const int32_t r = dst_[0], g = dst_[1], b = dst_[2];
        s += grey_;
        map_.withMapping([&](const auto map) {
            for (int32_t i = 0; i < count; ++i, d += dStep, s += sStep) {
                const D v = map(*s);
                d[r] = v;
                d[g] = v;
                d[b] = v;
            }
        });
    }

private:
    int32_t dst_[3] = {};
    int32_t grey_ = 0;
    TabulatedScale<S, D> map_;
};

} // namespace Quorvel
