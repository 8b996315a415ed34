/*
 * Stores a palette as one zeroed block of 64-bit words holding entryCount entries of
 * componentCount samples each. Each map is paired with a matcher, chosen by sample type, that
 * finds the entry nearest a pixel by squared Euclidean distance. The matcher keeps a reference
 * back to its map, so copying a map re-creates the matcher against the copy through clone. Entries
 * are written whole from a PixelValue through setEntry, or one sample at a time through the typed
 * entry accessors.
 */
#include "image/ColorMap.h"

#include <cstring>

#include "image/ImageStatus.h"
#include "image/PixelValue.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

template <typename T>
class TypedColorMapMatcher final : public ColorMapMatcher {
public:
    explicit TypedColorMapMatcher(const ColorMap& map) : map_(map) {}

    // Sums squared differences over the colour components only, stepping by the samples-per-pixel
    // stride between entries.
    int32_t nearest(const void* pixelSamples) const override
    {
        const auto* entries = static_cast<const T*>(map_.data());
        // A map without data gives -1 before any pixel sample is read.
        if (!entries)
            return -1;
        const auto* pixel = static_cast<const T*>(pixelSamples);
        const int32_t n = map_.properties().componentCount();
        const int32_t stride = map_.properties().samplesPerPixel();
        // An entry is only taken when nearer than this, so entries all at least this far
        // away (possible with 16-bit and float entries) give no match.
        double best = 2147483647.0;
        int32_t result = -1;
        for (int32_t i = 0; i < map_.entryCount(); ++i) {
            const T* entry = entries + size_t(i) * size_t(stride);
            double d = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                const double diff = double(pixel[j]) - double(entry[j]);
                d += diff * diff;
            }
            if (d < best) {
                best = d;
                result = i;
            }
        }
        return result;
    }

    // The clone is bound to the map passed in, not to this matcher's map; this lets a copied
    // ColorMap point its matcher at its own entries.
    ColorMapMatcher* clone(const ColorMap& map) const override { return new TypedColorMapMatcher(map); }

private:
    const ColorMap& map_;
};

// Called by the constructor before any data is allocated, so an unsupported sample type throws
// with nothing to free.
ColorMapMatcher* makeMatcher(int32_t sampleType, const ColorMap& map)
{
    switch (sampleType) {
    case SAMPLE_TYPE_U8:
        return new TypedColorMapMatcher<uint8_t>(map);
    case SAMPLE_TYPE_U16:
        return new TypedColorMapMatcher<uint16_t>(map);
    case SAMPLE_TYPE_F32:
        return new TypedColorMapMatcher<float>(map);
    default:
        throw QVUtilException(QV_STS_COLORMAP_SAMPLE_TYPE);
    }
}

std::unique_ptr<uint64_t[]> allocateWords(size_t bytes)
{
    // Rounds up to whole 64-bit words and value-initialises them, so the block starts zeroed and
    // is aligned for every sample type; 10 bytes give 2 words.
    return std::unique_ptr<uint64_t[]>(new uint64_t[(bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t)]());
}

} // namespace

ColorMap::ColorMap() = default;

ColorMap::ColorMap(int32_t colorSpace, int32_t entryCount, int32_t sampleType, const void* data)
    : entryCount_(entryCount > 0 ? entryCount : 0)
{
    properties_.setColorSpace(colorSpace);
    // Entries are packed without padding: one sample per colour component.
    properties_.setSamplesPerPixel(properties_.componentCount());
    properties_.setSampleType(sampleType);
    // Entries span their whole sample width: converters take the map's range from its bits.
    properties_.setBitsPerSample(8 * properties_.bytesPerSample());
    matcher_.reset(makeMatcher(sampleType, *this));
    data_ = allocateWords(dataBytes());
    if (data)
        std::memcpy(data_.get(), data, dataBytes());
}

ColorMap::ColorMap(const ColorMap& other)
{
    *this = other;
}

ColorMap& ColorMap::operator=(const ColorMap& other)
{
    if (this == &other)
        return *this;
    // Both pointers are dropped before copying, so a source without data or a matcher leaves this
    // map without them too.
    data_.reset();
    matcher_.reset();
    entryCount_ = other.entryCount_;
    properties_ = other.properties_;
    // Cloned against *this so the new matcher reads this map's entries, never the source's.
    if (other.matcher_)
        matcher_.reset(other.matcher_->clone(*this));
    if (other.data_) {
        // Sized from the fields just copied, so the new block has exactly the source's byte count.
        data_ = allocateWords(dataBytes());
        std::memcpy(data_.get(), other.data_.get(), dataBytes());
    }
    return *this;
}

ColorMap::~ColorMap() = default;

size_t ColorMap::entryBytes() const
{
    return size_t(properties_.componentCount()) * size_t(properties_.bytesPerSample());
}

size_t ColorMap::dataBytes() const
{
    return size_t(entryCount_) * entryBytes();
}

void ColorMap::setEntry(int32_t index, const PixelValue& pixel)
{
    if (!data_ || index < 0 || index >= entryCount_ || !pixel.hasSamples())
        return;
    // Copies the smaller of one entry and the pixel's sample bytes, so a short pixel fills only
    // the leading part of the entry.
    const size_t bytes = entryBytes() < pixel.sampleBytes() ? entryBytes() : pixel.sampleBytes();
    std::memcpy(reinterpret_cast<uint8_t*>(data_.get()) + size_t(index) * entryBytes(), pixel.samples(), bytes);
}

uint8_t* ColorMap::entryU8(int32_t index)
{
    // Steps by samplesPerPixel elements of the accessor's type, which the constructor set to the
    // component count; no bounds check is made.
    return reinterpret_cast<uint8_t*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

const uint8_t* ColorMap::entryU8(int32_t index) const
{
    return reinterpret_cast<const uint8_t*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

uint16_t* ColorMap::entryU16(int32_t index)
{
    return reinterpret_cast<uint16_t*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

const uint16_t* ColorMap::entryU16(int32_t index) const
{
    return reinterpret_cast<const uint16_t*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

float* ColorMap::entryF32(int32_t index)
{
    return reinterpret_cast<float*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

const float* ColorMap::entryF32(int32_t index) const
{
    return reinterpret_cast<const float*>(data_.get()) + size_t(index) * size_t(properties_.samplesPerPixel());
}

int32_t ColorMap::nearestEntry(const void* pixelSamples) const
{
    // A default-constructed map has no matcher and answers -1.
    return matcher_ ? matcher_->nearest(pixelSamples) : -1;
}

} // namespace Quorvel
