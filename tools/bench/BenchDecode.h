#pragma once
// Decoding as a host does it, for the benchmarks: open an Ondril file, decode a rectangle of a
// level into an RGB 8-bit buffer.
#include "format/OndrilImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVFileSpec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QVBench {

// Decodes a rectangle of a level with an open decoder into an interleaved 8-bit buffer of
// `bands` samples per pixel (3: RGB, 1: grey).
inline void decodeRegion(Quorvel::RegionDecoder& decoder, const Quorvel::ImageRect& region, int level, int bands,
                         std::vector<uint8_t>& memory)
{
    using namespace Quorvel;
    const PixelProperties format(INTERLEAVE_PIXEL, bands == 3 ? COLOR_SPACE_RGB : COLOR_SPACE_GRAY, SAMPLE_TYPE_U8);
    memory.resize(size_t(region.width() * region.height()) * size_t(bands));
    SceneBuffer buffer(format, memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, int32_t(region.width()) - 1, int32_t(region.height()) - 1, 0));
    decoder.setRegion(region);
    decoder.setLevel(level);
    decoder.begin();
    buffer.beginPass();
    decoder.decodeRegion(buffer);
    buffer.endPass();
    decoder.end();
}

inline void decodeFileToRgb(const std::string& path, const Quorvel::ImageRect& region, int level,
                            std::vector<uint8_t>& memory)
{
    using namespace Quorvel;
    OndrilFileImageReader reader(QVFileSpec(path.c_str()), nullptr, 1);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    decodeRegion(*decoder, region, level, 3, memory);
}

} // namespace QVBench
