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

inline void decodeFileToRgb(const std::string& path, const Quorvel::ImageRect& region, int level,
                            std::vector<uint8_t>& memory)
{
    using namespace Quorvel;
    OndrilFileImageReader reader(QVFileSpec(path.c_str()), nullptr, 1);
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    const PixelProperties rgb(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    memory.resize(size_t(region.width() * region.height()) * 3);
    SceneBuffer buffer(rgb, memory.data(), memory.size());
    buffer.setRegion(ImageRect(0, 0, 0, int32_t(region.width()) - 1, int32_t(region.height()) - 1, 0));
    decoder->setRegion(region);
    decoder->setLevel(level);
    decoder->begin();
    buffer.beginPass();
    decoder->decodeRegion(buffer);
    buffer.endPass();
    decoder->end();
}

} // namespace QVBench
