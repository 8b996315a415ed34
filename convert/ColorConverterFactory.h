#pragma once
#include <cstdint>

namespace Quorvel {

class ColorConverter;
class PixelProperties;

// Makes converters for one pair of colour spaces (or, as the registry's default, for any
// pair that keeps the colour space). A factory holds no data; it picks the converter class
// from the two sample types only, and answers null for sample types it has no class for.
// Every call takes the destination first and the source second.
class ColorConverterFactory {
public:
    // The registry deletes factories through this base.
    virtual ~ColorConverterFactory() = default;

    // A new converter owned by the caller, or null.
    virtual ColorConverter* create(const PixelProperties& destination, const PixelProperties& source)
    {
        return createForSampleTypes(destination, source);
    }
    virtual int32_t destinationColorSpace() const = 0;
    virtual int32_t sourceColorSpace() const = 0;
    virtual ColorConverter* createForSampleTypes(const PixelProperties& destination,
                                                 const PixelProperties& source) = 0;
};

} // namespace Quorvel
