// The top-level reader opening a file from memory, its metadata and georeference, then every
// level decoded whole and a few regions of the full image: a corner, one across the right and
// bottom edges, one outside. Images whose level 0 holds more than 2^20 pixels, or more than 16
// levels, are only opened: decoding them would take more than a moment per input.
#include "format/OndrilImageReader.h"
#include "format/og3/OG3RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"

#include <memory>

using namespace Quorvel;

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;
constexpr int32_t kMaxLevels = 16;

void decode(ImageReader& reader, const ImageRect& region, int32_t level)
{
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    if (!decoder)
        return;
    const PixelProperties& format = static_cast<OG3RegionDecoder*>(decoder.get())->outputProperties();
    std::vector<uint8_t> memory(size_t(region.width() * region.height()) * size_t(format.samplesPerPixel()) *
                                size_t(format.bytesPerSample()));
    SceneBuffer buffer(format, memory.data(), memory.size());
    buffer.setStripHeight(16);
    buffer.setRegion(ImageRect(0, 0, 0, int32_t(region.width()) - 1, int32_t(region.height()) - 1, 0));
    decoder->setRegion(region);
    decoder->setLevel(level);
    try {
        decoder->begin();
        buffer.beginPass();
        decoder->decodeRegion(buffer);
        buffer.endPass();
        decoder->end();
    } catch (const QVUtilException&) {
    }
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    for (const auto& [name, bytes] : QVFuzz::og3SeedFiles())
        seeds.add(name, bytes);
    for (const auto& [name, bytes] : QVFuzz::mosaicSeedFiles())
        seeds.add(name, bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto stream = memoryStreamOf(std::vector<uint8_t>(data, data + size));
    std::unique_ptr<OndrilImageReader> reader;
    try {
        reader = std::make_unique<OndrilImageReader>(stream.get(), nullptr, 2);
        for (auto it = reader->metadata().begin(); it != reader->metadata().end(); ++it)
            it.record().isNull();
    } catch (const QVUtilException&) {
        return 0;
    }
    const int32_t width = reader->width(), height = reader->height(), levels = reader->levelCount();
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels || levels > kMaxLevels)
        return 0;
    for (int32_t level = 0; level < levels; ++level)
        decode(*reader, ImageRect(0, 0, 0, ((width - 1) >> level), ((height - 1) >> level), 0), level);
    decode(*reader, ImageRect(0, 0, 0, 7, 7, 0), 0);
    decode(*reader, ImageRect(width - 5, height - 3, 0, width + 4, height + 2, 0), 0);
    decode(*reader, ImageRect(width + 10, 0, 0, width + 20, 5, 0), 1);
    return 0;
}
