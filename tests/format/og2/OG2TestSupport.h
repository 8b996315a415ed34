#pragma once
// Older-generation files written by the test-only writer from known pixels, and their decoding
// through the wavelet tree and through the reader's region decoder.
#include "convert/ColorConverterFactories.h"
#include "format/og2/OG2GridFileDecoder.h"
#include "format/og2/OG2ImageReader.h"
#include "format/og2/OG2WaveletTree.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVUtilException.h"
#include "tools/writers/ContainerBuilder.h"
#include "support/MetadataValue.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace QuorvelTest {

using namespace Quorvel;

// Smooth shading, a sharp edge, a fine texture and a bright spot, different in each band: every
// subband gets coefficients, and a transposed or mirrored decode shows.
inline OG3PixelImage og2TestPixels(uint32_t width, uint32_t height, int bands, uint32_t seed = 7)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    image.samples.resize(size_t(width) * height * size_t(bands));
    uint64_t state = seed;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const double noise = double((state >> 40) % 17) - 8.0;
                double v = 40.0 + 120.0 * x / std::max(1u, width) + 50.0 * std::sin(0.21 * y + 0.7 * b);
                if (x > width / 3 + y / 4)
                    v += 40.0 * (b + 1) / bands;
                v += noise * (b == 0 ? 1.0 : 0.5);
                if (x * 5 < width && y * 3 < height)
                    v = 250.0 - 30.0 * b;
                image.samples[(size_t(y) * width + x) * size_t(bands) + size_t(b)] =
                    int32_t(std::clamp(std::lround(v), 0L, 255L));
            }
    return image;
}

// Float planes of a rectangle at a level, decoded through one wavelet tree.
struct OG2Planes {
    int64_t width = 0, height = 0;
    int32_t bands = 0;
    std::vector<float> samples;   // band by band, row by row
    float at(int64_t x, int64_t y, int32_t b) const { return samples[size_t((b * height + y) * width + x)]; }
};

inline OG2Planes decodeTree(OG2Decoder& decoder, const ImageRect& rect, int32_t level)
{
    OG2ChunkStateCache cache;
    OG2AccessScope access(decoder);
    std::unique_ptr<OG2WaveletNode> root = createOG2WaveletTree(decoder, rect, level);
    walkLeaves(*root, decoder, level, cache, nullptr);
    root->synthesize(nullptr);
    OG2Planes planes;
    planes.width = root->width();
    planes.height = root->height();
    planes.bands = root->bandCount();
    planes.samples.assign(root->plane(0), root->plane(0) + planes.width * planes.height * planes.bands);
    return planes;
}

// A grid decoder over a copy of the bytes in memory.
inline std::unique_ptr<OG2GridFileDecoder> gridDecoderOf(const std::vector<uint8_t>& bytes, bool dither = false)
{
    return std::make_unique<OG2GridFileDecoder>(memoryStreamOf(bytes).release(), dither, true, false);
}

// The older-generation file with the marker of subband s's last chunk broken (band 0 of its
// bottom-right block): a decode that needs the chunk fails with 8021, the others still read.
inline std::vector<uint8_t> withLastChunkDamaged(std::vector<uint8_t> file, uint32_t s)
{
    auto stream = memoryStreamOf(file);
    OG2GridFileDecoder decoder(stream.release(), false, true, false);
    OG2AccessScope access(decoder);
    int64_t position = -1;
    ImageRect last(0, 0, 0, -1, -1, 0);
    for (uint32_t k = 0; k < decoder.getSubband(s).blockCount(); ++k) {
        const OG2Block* block = decoder.getBlock(s, k);
        const bool later = block->rect.y1 > last.y1 || (block->rect.y1 == last.y1 && block->rect.x1 > last.x1);
        if (block->bands[0].present && later) {
            last = block->rect;
            position = block->bands[0].chunkPositions.back();
        }
    }
    if (position < 0)
        throw std::invalid_argument("no chunk in the subband");
    file[size_t(position) + 1] = 0x00;
    return file;
}

// Samples of a region decoded through the reader's region decoder into 8-bit memory of the
// given colour space (pixel interleaved), background `fill`.
struct OG2Decoded {
    int32_t width = 0, height = 0, samplesPerPixel = 0;
    std::vector<uint8_t> samples;
    uint8_t at(int32_t x, int32_t y, int c) const { return samples[(size_t(y) * width + x) * samplesPerPixel + c]; }
};

inline OG2Decoded decodeRegionU8(ImageReader& reader, const ImageRect& region, int level, int32_t colorSpace,
                                 int32_t stripHeight = 128, uint8_t fill = 0xA5)
{
    OG2Decoded d;
    PixelProperties properties(INTERLEAVE_PIXEL, colorSpace, SAMPLE_TYPE_U8);
    d.width = int32_t(region.width());
    d.height = int32_t(region.height());
    d.samplesPerPixel = properties.samplesPerPixel();
    d.samples.assign(size_t(d.width) * d.height * d.samplesPerPixel, fill);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    SceneBuffer buffer(properties, d.samples.data(), d.samples.size());
    buffer.setStripHeight(stripHeight);
    buffer.setRegion(ImageRect(0, 0, 0, d.width - 1, d.height - 1, 0));
    decoder->setRegion(region);
    decoder->setLevel(level);
    decoder->begin();
    buffer.beginPass();
    decoder->decodeRegion(buffer);
    buffer.endPass();
    decoder->end();
    return d;
}

// The real converters for the tests' lifetime.
class OG2ConverterScope : public testing::Test {
protected:
    void SetUp() override { registerColorConverterFactories(); }
    void TearDown() override { unregisterColorConverterFactories(); }
};

} // namespace QuorvelTest
