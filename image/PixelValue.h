#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/PixelProperties.h"

namespace Quorvel {

// A dynamic-range window travels as a float width and centre; these values mean "not set",
// each on its own.
constexpr float WINDOW_WIDTH_UNSET = FLT_MAX;
constexpr float WINDOW_CENTER_UNSET = 0.0f;

// One pixel in a given format, with an optional dynamic-range window: the background
// (no-data) pixel of readers and scene buffers.
class PixelValue {
public:
    PixelValue();
    // Zeroed samples in the given format, window unset.
    explicit PixelValue(const PixelProperties& properties);
    // A canonical copy of one pixel of memory described by `properties`: pixel interleave,
    // identity offsets, one sample per component; component i is read at band offset i.
    // Null samples give zeroed samples.
    PixelValue(const void* samples, const PixelProperties& properties, float windowWidth, float windowCenter);
    // A copy always has samples: zeroed when the other has none.
    PixelValue(const PixelValue& other);
    PixelValue& operator=(const PixelValue& other);
    virtual ~PixelValue();

    const PixelProperties& properties() const { return properties_; }

    bool hasSamples() const { return samples_ != nullptr; }
    void* samples() { return samples_.get(); }
    const void* samples() const { return samples_.get(); }
    // Bytes the samples take: samples per pixel x bytes per sample.
    size_t sampleBytes() const;
    // Replaces the samples by a copy of sampleBytes() bytes, or zeroes for null.
    void setSamples(const void* source);

    float windowWidth() const { return windowWidth_; }
    void setWindowWidth(float width) { windowWidth_ = width; }
    float windowCenter() const { return windowCenter_; }
    void setWindowCenter(float center) { windowCenter_ = center; }

    // Converts this pixel into the format of `target`, changing only the target's samples.
    // Throws QVUtilException 11006 when no converter exists for the two colour spaces.
    void convertTo(PixelValue& target) const;

private:
    void allocateSamples(bool zero);

    PixelProperties properties_;
    std::unique_ptr<uint64_t[]> samples_;
    float windowWidth_ = WINDOW_WIDTH_UNSET;
    float windowCenter_ = WINDOW_CENTER_UNSET;
};

// The same pixel with its samples read as elements of one type.
template <typename T>
class TypedPixelValue : public PixelValue {
public:
    using PixelValue::PixelValue;
    TypedPixelValue() = default;
    TypedPixelValue(const PixelValue& other) : PixelValue(other) {}

    T* typedSamples() { return static_cast<T*>(samples()); }
    const T* typedSamples() const { return static_cast<const T*>(samples()); }
    // Elements held, whatever the format says they are.
    size_t sampleCount() const { return sampleBytes() / sizeof(T); }
};

using PixelValueU8 = TypedPixelValue<uint8_t>;
using PixelValueU16 = TypedPixelValue<uint16_t>;
using PixelValueF32 = TypedPixelValue<float>;

// Window/level pair to sample range and back, in extended precision.
void windowLevelToRange(double window, double level, double& minimum, double& maximum);
void rangeToWindowLevel(double minimum, double maximum, double& window, double& level);

} // namespace Quorvel
