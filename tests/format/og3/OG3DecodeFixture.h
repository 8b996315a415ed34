#pragma once
// Whole OG3 files written by the test-only writer from known pixels, the samples their decoding
// must give, and decoding through a reader's region decoder into a scene buffer.
#include "convert/ColorConverter.h"
#include "convert/ColorConverterFactories.h"
#include "convert/ColorConverterFactory.h"
#include "image/ColorConverterRegistry.h"
#include "format/og3/LevelDecoder.h"
#include "image/ImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"
#include "tests/common/CodedTestImage.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuorvelTest {

using namespace Quorvel;

// The code of the QVUtilException that f throws, 0 when it throws none.
inline int32_t thrownCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QVUtilException& e) {
        return e.code();
    }
    return 0;
}

// An image, the options it was written with, the record the writer stored and the file.
struct WrittenImage {
    OG3PixelImage image;
    OG3WriteOptions options;
    OG3ImageInfoRecord record;
    BandPlanes planes;
    std::vector<uint8_t> bytes;
};

inline WrittenImage writeTestImage(uint32_t width, uint32_t height, int bands, const OG3WriteOptions& options,
                                   uint32_t seed = 1)
{
    WrittenImage w;
    w.options = options;
    OG3ImageInfoRecord shape;
    shape.width = width;
    shape.height = height;
    shape.bandCount = uint16_t(bands);
    switch (options.bitsPerSample) {
    case 16: shape.sampleMin = 0; shape.sampleMax = 65535; break;
    case 15: shape.sampleMin = -32768; shape.sampleMax = 32767; break;
    default: shape.sampleMin = 0; shape.sampleMax = 255; break;
    }
    w.planes = makeTestPixels(shape, seed);
    w.image.width = width;
    w.image.height = height;
    w.image.bands = bands;
    w.image.samples.resize(size_t(width) * height * size_t(bands));
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (int b = 0; b < bands; ++b)
            w.image.samples[i * size_t(bands) + size_t(b)] = w.planes[size_t(b)][i];
    w.record = og3WriterRecord(w.image, options);
    w.bytes = writeOG3Container(w.image, options);
    return w;
}

// The kind-1 body the writer stores for the image (flag bits of slopes and crops left out).
inline ImageInfoBody imageInfoBodyOf(const OG3ImageInfoRecord& r)
{
    ImageInfoBody info;
    info.flags = 0x2;
    info.width = r.width;
    info.height = r.height;
    info.levelCount = r.levelCount;
    info.bandCount = r.bandCount;
    info.bitPlaneCount = r.bitPlaneCount;
    info.blockSize = r.blockSize;
    info.bitsPerSample = r.dataType == 5 ? 8 : r.dataType == 7 ? 16 : 15;
    info.sampleMin = r.sampleMin;
    info.sampleMax = r.sampleMax;
    info.colourCode = uint8_t(r.colourCode);
    info.parameterB = uint8_t(r.parameterB);
    info.parameterE = uint8_t(r.parameterE);
    return info;
}

// The kind-4 body of the image's coded pieces under another image index (index version 1).
inline BlockDataBody blockDataBodyOf(const WrittenImage& w, int32_t index)
{
    return layOutBlockData(w.record, encodeOG3Packets(w.record, w.image, w.options), w.options.blocks,
                           blockDataHeaderSize(index, 1));
}

// The samples of the image at a level as the pipeline hands them out (interleaved, in the
// record's sample size, signed 16-bit moved up by 2^15), width x height of that level.
inline std::vector<uint16_t> expectedSamples(const WrittenImage& w, int level, uint32_t& width, uint32_t& height)
{
    const BandPlanes planes = expectedAtLevel(w.record, w.planes, level, width, height);
    double lo = 0, hi = 0;
    LevelDecoder::outputRange(w.record.dataType, 0, 0, lo, hi);
    std::vector<uint16_t> out(size_t(width) * height * planes.size());
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (size_t b = 0; b < planes.size(); ++b)
            out[i * planes.size() + b] = uint16_t(int64_t(planes[b][i]) + int64_t(lo));
    return out;
}

// A decoded region: samples widened to 16 bits, interleaved.
struct Decoded {
    int32_t width = 0, height = 0, bands = 0;
    std::vector<uint16_t> samples;
    uint16_t at(int32_t x, int32_t y, int b) const { return samples[(size_t(y) * width + x) * bands + b]; }
};

// Reads region (pixels of the level) through a new region decoder of the reader into a buffer
// of the reader's own format; background pixels are `fill`.
inline Decoded decodeThrough(ImageReader& reader, const ImageRect& region, int level, int32_t stripHeight = 128,
                             uint16_t fill = 0xABCD)
{
    Decoded d;
    PixelProperties properties = *reader.pixelProperties();
    d.width = int32_t(region.width());
    d.height = int32_t(region.height());
    d.bands = properties.samplesPerPixel();
    const size_t bytes = size_t(properties.bytesPerSample());
    std::vector<uint8_t> memory(size_t(d.width) * d.height * d.bands * bytes);
    for (size_t i = 0; i < memory.size() / bytes; ++i)
        std::memcpy(memory.data() + i * bytes, &fill, bytes);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    if (!decoder)
        throw QVUtilException(1);
    SceneBuffer buffer(properties, memory.data(), memory.size());
    buffer.setStripHeight(stripHeight);
    buffer.setRegion(ImageRect(0, 0, 0, d.width - 1, d.height - 1, 0));
    decoder->setRegion(region);
    decoder->setLevel(level);
    decoder->begin();
    buffer.beginPass();
    decoder->decodeRegion(buffer);
    buffer.endPass();
    decoder->end();
    d.samples.resize(memory.size() / bytes);
    for (size_t i = 0; i < d.samples.size(); ++i)
        if (bytes == 1)
            d.samples[i] = memory[i];
        else
            std::memcpy(&d.samples[i], memory.data() + 2 * i, 2);
    return d;
}

// Copies pixel-interleaved samples of one size unchanged: decoding is checked sample by sample,
// whatever converters to 16-bit samples exist.
class CopyingConverter : public ColorConverter {
public:
    void setDestination(void* data, int32_t width, int32_t height, int32_t rowPitch,
                        const PixelProperties& properties) override
    {
        to_ = static_cast<uint8_t*>(data);
        width_ = width;
        height_ = height;
        toPitch_ = rowPitch;
        bytes_ = size_t(properties.bytesPerSample()) * size_t(properties.samplesPerPixel());
    }
    void setSource(const void* data, int32_t, int32_t, int32_t rowPitch, const PixelProperties&) override
    {
        from_ = static_cast<const uint8_t*>(data);
        fromPitch_ = rowPitch;
    }
    void setDestinationColorMap(const ColorMap&) override {}
    void setSourceColorMap(const ColorMap&) override {}
    void setSourceWindowWidth(float) override {}
    void setSourceWindowCenter(float) override {}
    void setDestinationWindowWidth(float) override {}
    void setDestinationWindowCenter(float) override {}
    void convert() override
    {
        for (int32_t y = 0; y < height_; ++y)
            std::memcpy(to_ + int64_t(y) * toPitch_, from_ + int64_t(y) * fromPitch_, size_t(width_) * bytes_);
    }

private:
    uint8_t* to_ = nullptr;
    const uint8_t* from_ = nullptr;
    int32_t width_ = 0, height_ = 0, toPitch_ = 0, fromPitch_ = 0;
    size_t bytes_ = 0;
};

class CopyingConverterFactory : public ColorConverterFactory {
public:
    int32_t destinationColorSpace() const override { return COLOR_SPACE_ANY; }
    int32_t sourceColorSpace() const override { return COLOR_SPACE_ANY; }
    ColorConverter* createForSampleTypes(const PixelProperties& destination, const PixelProperties& source) override
    {
        if (destination.sampleType() != source.sampleType() ||
            destination.samplesPerPixel() != source.samplesPerPixel())
            return nullptr;
        return new CopyingConverter;
    }
};

// The real converters, with same-space conversions made by plain copies.
class ConverterScope : public testing::Test {
protected:
    void SetUp() override
    {
        registerColorConverterFactories();
        setDefaultColorConverterFactory(new CopyingConverterFactory);
    }
    void TearDown() override { unregisterColorConverterFactories(); }
};

} // namespace QuorvelTest
