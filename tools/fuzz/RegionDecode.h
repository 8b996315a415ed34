#pragma once
// What the reader targets decode once a reader has opened: every level whole and a few regions
// of the full image (a corner, one across the right and bottom edges, one outside, one above
// level 0), each through a new region decoder into memory of the format the target gives.
// Images whose level 0 holds more than 2^20 pixels, or more than 16 levels, are not decoded:
// that would take more than a moment per input. The library's converters are registered, as a
// host's decoder library registers them.
#include "convert/ColorConverterFactories.h"
#include "convert/wide/WideConverterCreators.h"
#include "image/ImageReader.h"
#include "image/PixelProperties.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"

#include <functional>
#include <memory>
#include <vector>

namespace QVFuzz {

using RegionFormat = std::function<Quorvel::PixelProperties(Quorvel::ImageReader&, Quorvel::RegionDecoder&)>;

// 8-bit grey memory for one band, RGB for more.
inline Quorvel::PixelProperties eightBitFormat(Quorvel::ImageReader& reader)
{
    using namespace Quorvel;
    return PixelProperties(INTERLEAVE_PIXEL, reader.bandCount() == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB,
                           SAMPLE_TYPE_U8);
}

inline void decodeRegion(Quorvel::ImageReader& reader, const RegionFormat& formatOf, const Quorvel::ImageRect& region,
                         int32_t level)
{
    using namespace Quorvel;
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    if (!decoder || (level < 0 && !decoder->acceptsNegativeLevel()))
        return;
    const PixelProperties format = formatOf(reader, *decoder);
    std::vector<uint8_t> memory(size_t(region.width() * region.height()) * size_t(format.samplesPerPixel()) *
                                size_t(format.bytesPerSample()));
    SceneBuffer buffer(format, memory.data(), memory.size());
    buffer.setStripHeight(16);
    buffer.setRegion(ImageRect(0, 0, 0, int32_t(region.width()) - 1, int32_t(region.height()) - 1, 0));
    try {
        decoder->setRegion(region);
        decoder->setLevel(level);
        decoder->begin();
        buffer.beginPass();
        decoder->decodeRegion(buffer);
        buffer.endPass();
        decoder->end();
    } catch (const QVUtilException&) {
    }
}

// Whether decodeLevelsAndEdges decodes the image: small enough to take a moment per input.
inline bool decodesLevelsAndEdges(Quorvel::ImageReader& reader)
{
    const int32_t width = reader.width(), height = reader.height();
    return width > 0 && height > 0 && int64_t(width) * height <= (int64_t(1) << 20) && reader.levelCount() <= 16;
}

inline void decodeLevelsAndEdges(Quorvel::ImageReader& reader, const RegionFormat& formatOf)
{
    using Quorvel::ImageRect;
    static const bool registered =
        (Quorvel::registerWideConverterCreators(), Quorvel::registerColorConverterFactories(), true);
    (void)registered;
    if (!decodesLevelsAndEdges(reader))
        return;
    const int32_t width = reader.width(), height = reader.height(), levels = reader.levelCount();
    for (int32_t level = 0; level <= levels; ++level)
        decodeRegion(reader, formatOf, ImageRect(0, 0, 0, ((width - 1) >> level), ((height - 1) >> level), 0), level);
    decodeRegion(reader, formatOf, ImageRect(0, 0, 0, 7, 7, 0), 0);
    decodeRegion(reader, formatOf, ImageRect(width - 5, height - 3, 0, width + 4, height + 2, 0), 0);
    decodeRegion(reader, formatOf, ImageRect(width + 10, 0, 0, width + 20, 5, 0), 1);
    decodeRegion(reader, formatOf, ImageRect(2, 1, 0, 9, 6, 0), -1);
}

} // namespace QVFuzz
