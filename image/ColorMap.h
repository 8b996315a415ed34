#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/PixelProperties.h"

namespace Quorvel {

class ColorMap;
class PixelValue;

// Nearest-colour search over one map, one class per sample type. Bound to its map, which it
// does not own.
class ColorMapMatcher {
public:
    virtual ~ColorMapMatcher() = default;
    // Index of the entry nearest to the pixel (its components in canonical order), or -1.
    virtual int32_t nearest(const void* pixelSamples) const = 0;
    // A matcher of the same sample type bound to another map.
    virtual ColorMapMatcher* clone(const ColorMap& map) const = 0;
};

// A palette: colour entries in one colour space and sample type, components in canonical
// order. A map without entry data is empty, which counts as no map.
class ColorMap {
public:
    ColorMap();
    // Throws QVUtilException 11001 unless the sample type is 8-bit, 16-bit or float.
    // Null data gives zeroed entries.
    ColorMap(int32_t colorSpace, int32_t entryCount, int32_t sampleType, const void* data);
    ColorMap(const ColorMap& other);
    ColorMap& operator=(const ColorMap& other);
    ~ColorMap();

    const PixelProperties& properties() const { return properties_; }
    int32_t colorSpace() const { return properties_.colorSpace(); }
    int32_t sampleType() const { return properties_.sampleType(); }
    int32_t entryCount() const { return entryCount_; }
    bool isEmpty() const { return data_ == nullptr; }
    bool hasMatcher() const { return matcher_ != nullptr; }
    const void* data() const { return data_.get(); }

    // Copies one entry's samples from the pixel (which must hold at least one entry's bytes).
    void setEntry(int32_t index, const PixelValue& pixel);

    // Entry addresses; the caller keeps the index below entryCount().
    uint8_t* entryU8(int32_t index);
    const uint8_t* entryU8(int32_t index) const;
    uint16_t* entryU16(int32_t index);
    const uint16_t* entryU16(int32_t index) const;
    float* entryF32(int32_t index);
    const float* entryF32(int32_t index) const;

    // Index of the nearest entry (first of equal minima), or -1 without entries.
    int32_t nearestEntry(const void* pixelSamples) const;

    // Bytes of one entry.
    size_t entryBytes() const;

private:
    size_t dataBytes() const;

    PixelProperties properties_;
    std::unique_ptr<ColorMapMatcher> matcher_;
    int32_t entryCount_ = 0;
    std::unique_ptr<uint64_t[]> data_;
};

} // namespace Quorvel
