// The top-level reader opening a file from memory (containers and mosaics), its metadata, then
// the levels and regions of RegionDecode.h in the OG3 decoder's own output format.
#include "format/OndrilImageReader.h"
#include "format/og3/OG3RegionDecoder.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/fuzz/RegionDecode.h"
#include "tools/writers/ContainerBuilder.h"

#include <memory>

using namespace Quorvel;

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
    // Older-generation files open through the same reader: they decode into 8-bit memory.
    QVFuzz::decodeLevelsAndEdges(*reader, [](ImageReader& image, RegionDecoder& decoder) {
        const auto* og3 = dynamic_cast<OG3RegionDecoder*>(&decoder);
        return og3 ? og3->outputProperties() : QVFuzz::eightBitFormat(image);
    });
    return 0;
}
