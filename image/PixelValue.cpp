/*
 * Holds one pixel as its own copy of the samples, in a heap block of 64-bit words, together with
 * an optional window width and centre. Copying duplicates the sample bytes. convertTo gets a
 * colour converter from the registry, describes both pixels as 1x1 images whose pitch is their own
 * sample bytes, passes on only the window values that are set, and writes into the target's
 * samples. The free functions turn a window/level pair into an inclusive sample range and back.
 */
#include "image/PixelValue.h"

#include <cstring>

#include "convert/ColorConverter.h"
#include "image/ColorConverterRegistry.h"
#include "image/ImageStatus.h"
#include "support/QVUtilException.h"
#include "support/StatusMessage.h"

namespace Quorvel {

PixelValue::PixelValue() = default;

PixelValue::PixelValue(const PixelProperties& properties) : properties_(properties)
{
    allocateSamples(true);
}

PixelValue::PixelValue(const void* samples, const PixelProperties& properties, float windowWidth,
                       float windowCenter)
    : properties_(properties), windowWidth_(windowWidth), windowCenter_(windowCenter)
{
    // The copy is pixel-interleaved with identity offsets, so its sample count equals the
    // component count, e.g. 3 for RGB whatever samplesPerPixel the source had.
    properties_.setInterleave(INTERLEAVE_PIXEL);
    properties_.setBandOffsets(nullptr);
    properties_.setSamplesPerPixel(properties_.componentCount());
    allocateSamples(true);
    if (!samples)
        return;
    // Component i is read at the source's own band offset (from properties, because properties_
    // was reset above), scaled by bytes per sample, and written to slot i. E.g. U16 RGB with
    // offsets 2,1,0: R comes from bytes 4..5 and lands in bytes 0..1.
    const size_t bytes = size_t(properties_.bytesPerSample());
    const auto* in = static_cast<const uint8_t*>(samples);
    auto* out = static_cast<uint8_t*>(this->samples());
    for (int32_t i = 0; i < properties_.componentCount(); ++i)
        std::memcpy(out + size_t(i) * bytes, in + int64_t(properties.bandOffset(i)) * int64_t(bytes), bytes);
}

PixelValue::PixelValue(const PixelValue& other)
    : properties_(other.properties_), windowWidth_(other.windowWidth_), windowCenter_(other.windowCenter_)
{
    // A null source zero-fills, so a copy of a pixel without samples still gets memory.
    setSamples(other.samples());
}

PixelValue& PixelValue::operator=(const PixelValue& other)
{
    if (this != &other) {
        properties_ = other.properties_;
        windowWidth_ = other.windowWidth_;
        windowCenter_ = other.windowCenter_;
        setSamples(other.samples());
    }
    return *this;
}

PixelValue::~PixelValue() = default;

size_t PixelValue::sampleBytes() const
{
    const int32_t samples = properties_.samplesPerPixel();
    // Non-positive sample counts give 0 bytes rather than a huge size_t.
    return samples > 0 ? size_t(samples) * size_t(properties_.bytesPerSample()) : 0;
}

void PixelValue::allocateSamples(bool zero)
{
    // The size is rounded up to whole 64-bit words so the block suits any sample type; e.g. 3 F32
    // samples = 12 bytes -> 2 words.
    const size_t words = (sampleBytes() + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    samples_.reset(zero ? new uint64_t[words]() : new uint64_t[words]);
}

void PixelValue::setSamples(const void* source)
{
    // New memory is zeroed only when nothing is copied over it.
    allocateSamples(source == nullptr);
    if (source)
        std::memcpy(samples_.get(), source, sampleBytes());
}

void PixelValue::convertTo(PixelValue& target) const
{
    // A target without samples gets zeroed ones, sized by its own properties, for the converter to
    // write into.
    if (!target.hasSamples())
        target.allocateSamples(true);
    // The registry takes the destination first. A null result means the colour-space pair has no
    // converter; both ids go into the status message before the throw.
    std::unique_ptr<ColorConverter> converter(createColorConverter(target.properties_, properties_));
    if (!converter) {
        beginStatusMessage(QV_STS_PIXEL_CONVERSION);
        addStatusInt32(properties_.colorSpace());
        addStatusInt32(target.properties_.colorSpace());
        endStatusMessage();
        throw QVUtilException(QV_STS_PIXEL_CONVERSION);
    }

    const int32_t targetPitch = int32_t(target.sampleBytes());
    converter->setDestination(target.samples(), 1, 1, targetPitch, target.properties_);
    // Values equal to their unset markers are not passed to the converter.
    if (target.windowWidth_ != WINDOW_WIDTH_UNSET)
        converter->setDestinationWindowWidth(target.windowWidth_);
    if (target.windowCenter_ != WINDOW_CENTER_UNSET)
        converter->setDestinationWindowCenter(target.windowCenter_);

    converter->setSource(samples(), 1, 1, int32_t(sampleBytes()), properties_);
    if (windowWidth_ != WINDOW_WIDTH_UNSET)
        converter->setSourceWindowWidth(windowWidth_);
    if (windowCenter_ != WINDOW_CENTER_UNSET)
        converter->setSourceWindowCenter(windowCenter_);

    converter->convert();
}

void windowLevelToRange(double window, double level, double& minimum, double& maximum)
{
    const long double w = window;
    // min = (2*level - window + 1)/2 and max = min + window - 1; e.g. window 256 and level 127.5
    // give 0 and 255, and rangeToWindowLevel maps these back to 256 and 127.5.
    const long double min = (2.0L * level - w + 1.0L) * 0.5L;
    minimum = double(min);
    maximum = double(w + min - 1.0L);
}

void rangeToWindowLevel(double minimum, double maximum, double& window, double& level)
{
    window = double((long double)maximum - minimum + 1.0L);
    level = double(((long double)maximum + minimum) * 0.5L);
}

} // namespace Quorvel
