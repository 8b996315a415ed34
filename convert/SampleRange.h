#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "image/PixelProperties.h"

namespace Quorvel {

// What the converters need to know of their three element types.
template <typename T>
struct SampleTraits;

template <>
struct SampleTraits<uint8_t> {
    static constexpr int32_t sampleType = SAMPLE_TYPE_U8;
    static constexpr bool isFloat = false;
    static constexpr uint8_t lowest = 0;
    static constexpr uint8_t highest = 255;
};

template <>
struct SampleTraits<uint16_t> {
    static constexpr int32_t sampleType = SAMPLE_TYPE_U16;
    static constexpr bool isFloat = false;
    static constexpr uint16_t lowest = 0;
    static constexpr uint16_t highest = 65535;
};

template <>
struct SampleTraits<float> {
    static constexpr int32_t sampleType = SAMPLE_TYPE_F32;
    static constexpr bool isFloat = true;
    static constexpr float lowest = -FLT_MAX;
    static constexpr float highest = FLT_MAX;
};

template <typename T>
constexpr bool isFloatSample = SampleTraits<T>::isFloat;

// A kernel's value range of one side, stored maximum first.
template <typename T>
struct SampleRange {
    T maximum = SampleTraits<T>::highest;
    T minimum = SampleTraits<T>::lowest;

    // Values between minimum and maximum: maximum - minimum, plus one for integer samples.
    double length() const
    {
        return double(maximum) - double(minimum) + (isFloatSample<T> ? 0.0 : 1.0);
    }
    double midpoint() const { return (double(minimum) + double(maximum)) / 2; }
};

using SampleRangeU8 = SampleRange<uint8_t>;
using SampleRangeU16 = SampleRange<uint16_t>;
using SampleRangeF32 = SampleRange<float>;

// The nominal range of a side from its bits per sample: integer samples span 0..2^b - 1
// (kept to the element's width, so more bits than the element has give its full range),
// float samples 0..2^b. The bit count is limited to what the element type can express.
template <typename T>
SampleRange<T> rangeFromBits(int32_t bits)
{
    SampleRange<T> range;
    range.minimum = 0;
    if constexpr (isFloatSample<T>) {
        const int32_t b = bits < -126 ? -126 : (bits > 127 ? 127 : bits);
        range.maximum = std::ldexp(1.0f, b);
    } else {
        const int32_t width = int32_t(8 * sizeof(T));
        const int32_t b = bits < 0 ? 0 : (bits > width ? width : bits);
        range.maximum = T((uint64_t(1) << b) - 1);
    }
    return range;
}

// Clamp routines over ranges stored maximum first.
inline uint8_t clampU8(const SampleRangeU8& range, uint8_t value)
{
    return value > range.maximum ? range.maximum : (value < range.minimum ? range.minimum : value);
}

// A value that is not a number gives the maximum; a value inside the range is truncated.
inline uint8_t clampF32ToU8(const SampleRangeU8& range, float value)
{
    if (!(value <= float(range.maximum)))
        return range.maximum;
    if (value < float(range.minimum))
        return range.minimum;
    return uint8_t(value);
}

// A value that is not a number gives the minimum.
inline float clampF32(const SampleRangeF32& range, float value)
{
    if (value > range.maximum)
        return range.maximum;
    if (!(value >= range.minimum))
        return range.minimum;
    return value;
}

inline uint16_t clampU16(const SampleRangeU16& range, uint16_t value)
{
    return value > range.maximum ? range.maximum : (value < range.minimum ? range.minimum : value);
}

inline uint16_t clampIntToU16(const SampleRangeU16& range, int32_t value)
{
    if (value > int32_t(range.maximum))
        return range.maximum;
    if (value < int32_t(range.minimum))
        return range.minimum;
    return uint16_t(value);
}

// Window/level to a range of one element type. Integer windows of width w centred on c
// cover w values (half width (w - 1) / 2, ends truncated); float windows have length w.
// Both ends stay inside the element type's range, so the range is always ordered.
template <typename T>
void setRangeFromWindow(SampleRange<T>& range, double width, double center)
{
    if constexpr (isFloatSample<T>) {
        const double half = width > 0 ? width / 2 : 0.0;
        double lo = center - half;
        double hi = center + half;
        lo = lo < -FLT_MAX ? -FLT_MAX : (lo > FLT_MAX ? FLT_MAX : lo);
        hi = hi > FLT_MAX ? FLT_MAX : (hi < -FLT_MAX ? -FLT_MAX : hi);
        range.minimum = float(lo);
        range.maximum = float(hi);
    } else {
        const double top = double(SampleTraits<T>::highest);
        const double half = width - 1.0 >= 0 ? (width - 1.0) / 2 : 0.0;
        const double lo = center - half;
        const double hi = center + half;
        range.minimum = lo < 0 ? T(0) : (lo > top ? T(top) : T(lo));
        range.maximum = hi > top ? T(top) : (hi < 0 ? T(0) : T(hi));
    }
}

inline void setRangeFromWindowU8(SampleRangeU8& range, float width, float center)
{
    setRangeFromWindow(range, width, center);
}

inline void setRangeFromWindowU16(SampleRangeU16& range, float width, float center)
{
    setRangeFromWindow(range, width, center);
}

inline void setRangeFromWindowF32(SampleRangeF32& range, float width, float center)
{
    setRangeFromWindow(range, width, center);
}

// Window values: a width of exactly FLT_MAX and a centre equal to 0 (or not a number) are
// not set.
inline bool isWindowWidthSet(float width)
{
    return width != FLT_MAX;
}

inline bool isWindowCenterSet(float center)
{
    return center != 0.0f && !std::isnan(center);
}

} // namespace Quorvel
