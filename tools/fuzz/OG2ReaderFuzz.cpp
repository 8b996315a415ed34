// The older-generation reader opening a file from memory (the reader open type from the first
// input byte), its metadata, then the levels and regions of RegionDecode.h into 8-bit grey or
// RGB memory; an image too large for those, a corner of it.
#include "format/og2/OG2ImageReader.h"
#include "support/MetadataDatabase.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/fuzz/RegionDecode.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"

#include <memory>

using namespace Quorvel;

QV_FUZZ_SEEDS(writeSeeds)
{
    struct Form {
        const char* name;
        uint32_t width, height;
        int bands, levels, block, chunk;
        uint8_t version[3];
        bool dither, marker, absent, tags;
        float step;
    };
    const Form forms[] = {
        {"grey-v075", 24, 20, 1, 2, 8, 4, {0, 7, 5}, false, true, false, false, 1.0f},
        {"rgb-v109-dither", 21, 17, 3, 2, 16, 8, {1, 0, 9}, true, true, false, true, 2.0f},
        {"grey-no-marker", 12, 10, 1, 1, 8, 8, {0, 7, 5}, false, false, false, false, 1.0f},
        {"rgb-absent-bands", 30, 22, 3, 3, 8, 4, {1, 0, 0}, false, true, true, false, 4.0f},
        {"grey-one-level-wide", 40, 6, 1, 1, 64, 32, {0, 7, 5}, true, true, false, false, 0.5f},
    };
    int type = 1;
    for (const Form& f : forms) {
        OG2WriteOptions options;
        options.levels = f.levels;
        options.blockWidth = options.blockHeight = f.block;
        options.chunkWidth = options.chunkHeight = f.chunk;
        std::copy(f.version, f.version + 3, options.version);
        options.dither = f.dither;
        options.tableEndMarker = f.marker;
        options.step = f.step;
        if (f.absent)
            options.bandAbsent = [](int subband, int block, int band) { return (subband + block + band) % 3 == 1; };
        if (f.tags)
            options.extraTags = [](MetadataBlockWriter& tags) { tags.texts("IMAGE::TITLE", {}, {"seed"}); };
        std::vector<uint8_t> bytes = writeOG2File(QVFuzz::seedPixels(f.width, f.height, f.bands), options);
        bytes.insert(bytes.begin(), uint8_t(type++ % 8));
        seeds.add(std::string(f.name) + ".og2", bytes);
    }
    // One block of one chunk over the largest image the header allows: its chunk sizes are
    // a few bytes away from counts no size holds.
    std::vector<uint8_t> huge = writeOG2OneBlockFile(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1);
    huge.insert(huge.begin(), uint8_t(type % 8));
    seeds.add("grey-huge-one-chunk.og2", huge);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Open types 0-7 choose the grid or the scanning decoder, the stream kept open or not and
    // the block cache.
    const int32_t type = data[0] & 7;
    auto stream = memoryStreamOf(std::vector<uint8_t>(data + 1, data + size));
    std::unique_ptr<OG2ImageReader> reader;
    try {
        reader = std::make_unique<OG2ImageReader>(stream.get(), nullptr, type);
        for (auto it = reader->metadata().begin(); it != reader->metadata().end(); ++it)
            it.record().isNull();
    } catch (const QVUtilException&) {
        return 0;
    }
    const QVFuzz::RegionFormat format = [](ImageReader& image, RegionDecoder&) {
        return QVFuzz::eightBitFormat(image);
    };
    QVFuzz::decodeLevelsAndEdges(*reader, format);
    // Too large to decode whole, an image still has a corner decoded: its blocks' band data are
    // read whatever sizes they claim.
    if (!QVFuzz::decodesLevelsAndEdges(*reader))
        QVFuzz::decodeRegion(*reader, format, ImageRect(0, 0, 0, 7, 7, 0), 0);
    return 0;
}
