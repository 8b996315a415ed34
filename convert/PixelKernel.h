#pragma once
#include <cfloat>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "convert/ColorConverterStatus.h"
#include "convert/SampleRange.h"
#include "image/PixelProperties.h"
#include "support/QVUtilException.h"

namespace Quorvel {

// Converters into 8-bit samples and converters into 16-bit and float samples share one
// kernel shape; they differ where a formula's intermediate value leaves the source range.
// Into 8-bit samples an integer intermediate wraps modulo the source sample's width before
// it is clamped; into wider samples it keeps its full range and is clamped.
template <typename D>
constexpr bool isNarrowDestination = std::is_same_v<D, uint8_t>;

// Truncation toward zero of a formula value; values that are not numbers give 0 and
// magnitudes beyond 2^62 are held there, so no conversion is undefined.
inline int64_t truncateToInteger(double v)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62
    if (!(v == v))
        return 0;
    if (v > limit)
        return int64_t(limit);
    if (v < -limit)
        return -int64_t(limit);
    return int64_t(v);
}

// The common part of every colour kernel: the value ranges of both sides, the scale
// between them and the additive offset, with the two pixel formats as last set up.
// S is the source element type, D the destination element type.
template <typename S, typename D>
class PixelKernel {
public:
    using Source = S;
    using Destination = D;

    PixelKernel() : offset(isFloatSample<S> && !isFloatSample<D> ? S(0.5f) : S(0)) {}
    virtual ~PixelKernel() = default;

    // Sample sizes (15002), ranges from bits per sample and the scale; kernels that hold a
    // pair of colour spaces add their own checks and band maps.
    virtual void setup(const PixelProperties& destination, const PixelProperties& source)
    {
        setupCommon(destination, source);
    }

    void setupCommon(const PixelProperties& destination, const PixelProperties& source)
    {
        if (source.bytesPerSample() != int32_t(sizeof(S)))
            throw QVUtilException(QV_STS_CONVERTER_SAMPLE_SIZE);
        sourceProperties = source;
        sourceRange = rangeFromBits<S>(source.bitsPerSample());
        if (destination.bytesPerSample() != int32_t(sizeof(D)))
            throw QVUtilException(QV_STS_CONVERTER_SAMPLE_SIZE);
        destinationProperties = destination;
        destinationRange = rangeFromBits<D>(destination.bitsPerSample());
        recomputeScale();
    }

    // Destination units per source unit from the current ranges. Float ranges of extreme bits
    // can make the ratio exceed what a float holds; it is held at FLT_MAX.
    void recomputeScale()
    {
        const double ratio = destinationRange.length() / sourceRange.length();
        scale = ratio > double(FLT_MAX) ? FLT_MAX : float(ratio);
    }

    // Range setters of one side; QVUtilException 15003 when the maximum is below the minimum.
    void setSourceRange(S minimum, S maximum)
    {
        if (maximum < minimum)
            throw QVUtilException(QV_STS_CONVERTER_RANGE);
        sourceRange.minimum = minimum;
        sourceRange.maximum = maximum;
    }

    void setDestinationRange(D minimum, D maximum)
    {
        if (maximum < minimum)
            throw QVUtilException(QV_STS_CONVERTER_RANGE);
        destinationRange.minimum = minimum;
        destinationRange.maximum = maximum;
    }

    // The ranges, scale and offset as plain numbers: row loops take a copy, so that stores
    // into 8-bit destinations (which may alias anything) do not force them to be re-read.
    struct Scaling {
        double sourceMinimum;
        double sourceMaximum;
        double scale;
        double destinationMinimum;
        double destinationMaximum;
        double offset;
    };

    Scaling scaling() const
    {
        return {double(sourceRange.minimum),      double(sourceRange.maximum),      double(scale),
                double(destinationRange.minimum), double(destinationRange.maximum), double(offset)};
    }

    // The sample-scaling rule: clamp into the source range, scale, add the destination
    // minimum and the offset, clamp into the destination range. Integer destinations store
    // the value truncated toward zero. v is in source units (a sample, or a formula value
    // taken as one).
    static D scaleWith(const Scaling& k, double v)
    {
        if constexpr (isFloatSample<S>)
            v = v > k.sourceMaximum ? k.sourceMaximum : (v >= k.sourceMinimum ? v : k.sourceMinimum);
        else
            v = v > k.sourceMaximum ? k.sourceMaximum : (v < k.sourceMinimum ? k.sourceMinimum : v);
        double t = (v - k.sourceMinimum) * k.scale + k.destinationMinimum + k.offset;
        if constexpr (isFloatSample<S> && !isFloatSample<D>)
            t = double(float(t));
        if (t > k.destinationMaximum)
            return D(k.destinationMaximum);
        if (!(t >= k.destinationMinimum))
            return D(k.destinationMinimum);
        return D(t);
    }

    D scaleValue(double v) const { return scaleWith(scaling(), v); }

    D scaleSample(S sample) const { return scaleValue(double(sample)); }

    // The scaling rule by source element type, as the kernels of each source type name it.
    D scaleU8(uint8_t sample) const
        requires std::is_same_v<S, uint8_t>
    {
        return scaleSample(sample);
    }
    D scaleU16(uint16_t sample) const
        requires std::is_same_v<S, uint16_t>
    {
        return scaleSample(sample);
    }
    D scaleF32(float sample) const
        requires std::is_same_v<S, float>
    {
        return scaleSample(sample);
    }

    // A formula value in source units into a destination sample: integer sources first
    // truncate it (and, into 8-bit samples, wrap it to the source sample's width).
    D mapValue(double v) const
    {
        if constexpr (isFloatSample<S>) {
            return scaleValue(v);
        } else if constexpr (isNarrowDestination<D>) {
            return scaleValue(double(S(truncateToInteger(v))));
        } else {
            return scaleValue(double(truncateToInteger(v)));
        }
    }

    // A formula value already in destination units: clamped into the destination range and
    // stored (truncated into integer samples); no offset.
    D fitValue(double v) const
    {
        if (v > double(destinationRange.maximum))
            return destinationRange.maximum;
        if (!(v >= double(destinationRange.minimum)))
            return destinationRange.minimum;
        return D(v);
    }

    SampleRange<D> destinationRange;
    SampleRange<S> sourceRange;
    float scale = 1.0f;
    S offset;
    PixelProperties destinationProperties;
    PixelProperties sourceProperties;
};

// The sample-scaling rule of a kernel for kernels whose outputs each depend on one sample,
// chosen once per conversion, after the windows. The mapping depends on the sample alone, so
// a table of it is exact: 8-bit sources always use one; 16-bit sources into integer samples
// use one when the conversion maps at least as many samples as the table holds; the rest
// scale each sample with a copy of the kernel's numbers.
template <typename S, typename D>
class TabulatedScale {
public:
    static constexpr int64_t WIDE_TABLE_SIZE = 65536;
    static constexpr bool mayTabulateWide = std::is_same_v<S, uint16_t> && !isFloatSample<D>;

    void build(const PixelKernel<S, D>& kernel, int64_t samples)
    {
        scaling_ = kernel.scaling();
        if constexpr (std::is_same_v<S, uint8_t>) {
            for (int32_t v = 0; v < 256; ++v)
                table_[v] = PixelKernel<S, D>::scaleWith(scaling_, double(v));
        } else if constexpr (mayTabulateWide) {
            wide_ = nullptr;
            if (samples < WIDE_TABLE_SIZE)
                return;
            // Without memory for the table the rule serves.
            if (!storage_)
                storage_.reset(new (std::nothrow) D[WIDE_TABLE_SIZE]);
            if (!storage_)
                return;
            for (int32_t v = 0; v < WIDE_TABLE_SIZE; ++v)
                storage_[size_t(v)] = PixelKernel<S, D>::scaleWith(scaling_, double(v));
            wide_ = storage_.get();
        }
    }

    D operator()(S v) const
    {
        if constexpr (std::is_same_v<S, uint8_t>) {
            return table_[v];
        } else if constexpr (mayTabulateWide) {
            return wide_ ? wide_[v] : PixelKernel<S, D>::scaleWith(scaling_, double(v));
        } else {
            return PixelKernel<S, D>::scaleWith(scaling_, double(v));
        }
    }

    // Calls f once with the mapping as a small value, so that row loops test nothing per
    // sample.
    template <typename F>
    void withMapping(F&& f) const
    {
        if constexpr (std::is_same_v<S, uint8_t>) {
            f(Table{table_});
        } else if constexpr (mayTabulateWide) {
            if (wide_)
                f(Table{wide_});
            else
                f(Rule{scaling_});
        } else {
            f(Rule{scaling_});
        }
    }

    bool tabulated() const { return std::is_same_v<S, uint8_t> || wide_ != nullptr; }

private:
    struct Table {
        const D* table;
        D operator()(S v) const { return table[v]; }
    };
    struct Rule {
        typename PixelKernel<S, D>::Scaling scaling;
        D operator()(S v) const { return PixelKernel<S, D>::scaleWith(scaling, double(v)); }
    };

    typename PixelKernel<S, D>::Scaling scaling_{};
    D table_[std::is_same_v<S, uint8_t> ? 256 : 1] = {};
    std::unique_ptr<D[]> storage_;
    const D* wide_ = nullptr;
};

// Kernels by destination element type.
template <typename S>
using PixelKernelU8 = PixelKernel<S, uint8_t>;
template <typename S>
using PixelKernelU16 = PixelKernel<S, uint16_t>;
template <typename S>
using PixelKernelF32 = PixelKernel<S, float>;

} // namespace Quorvel
