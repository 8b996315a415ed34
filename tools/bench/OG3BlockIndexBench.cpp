// Speed of the OG3 block engine around the codec: opening an image (the one walk of its block
// index into the table of each memory model) in index entries per second, and reading every
// code block's pieces through a block source in bytes per second. The coded pieces are made up
// (sizes as a lossless image would have them); QV_BENCH_SMOKE=1 makes the image small.
#include "tools/bench/BenchSupport.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3BlockSource.h"
#include "format/og3/OG3FileDecoder.h"
#include "format/og3/OG3ImageInfo.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace Quorvel;

namespace {

using QVBench::smoke;

struct BenchImage {
    OG3ImageInfoRecord record;
    std::vector<uint8_t> bytes;
    uint64_t packets = 0;
    uint64_t packetBytes = 0;
};

// A three-band image with pieces for the upper planes of every band of every code block: the
// coarse subbands carry more planes, as real images do.
const BenchImage& benchImage(int layout)
{
    static BenchImage images[3];
    BenchImage& image = images[layout];
    if (!image.bytes.empty())
        return image;
    const uint32_t side = smoke() ? 256 : 4096;
    OG3PixelImage shape;
    shape.width = side;
    shape.height = side;
    shape.bands = 3;
    shape.samples.assign(size_t(side) * side * 3, 0);
    OG3WriteOptions options;
    options.levels = 5;
    options.blockSize = 32;
    options.blocks = BlockDataChoice{1, layout, 1, false, 0};
    image.record = og3WriterRecord(shape, options);
    std::vector<OG3Packet> packets;
    uint32_t state = 7;
    for (int s = 0; s < image.record.subbandCount; ++s) {
        const int firstPlane = 10 + s / 4;
        for (uint32_t n = 0; n < image.record.blocksInSubband(s); ++n)
            for (uint16_t b = 0; b < 3; ++b)
                for (int p = firstPlane; p < 32; ++p) {
                    state = state * 1664525u + 1013904223u;
                    OG3Packet packet;
                    packet.key = BlockKey{int32_t(n), b, uint8_t(s), uint8_t(p)};
                    packet.bytes.assign(8 + (state >> 26), uint8_t(state >> 8));
                    image.packetBytes += packet.bytes.size();
                    packets.push_back(std::move(packet));
                }
    }
    image.packets = packets.size();
    image.bytes = og3ContainerOfPackets(image.record, packets, options);
    return image;
}

struct Opened {
    std::unique_ptr<QVDynamicMemStream> stream;
    std::unique_ptr<StreamImageContainer> container;
    std::unique_ptr<OG3FileImageInfo> info;
    std::unique_ptr<OG3FileDecoder> decoder;

    Opened(const std::vector<uint8_t>& bytes, const char* model)
    {
        setenv(kMemoryModelVariable, model, 1);
        stream = memoryStreamOf(bytes);
        container = std::make_unique<StreamImageContainer>(stream.get(), true);
        info = std::make_unique<OG3FileImageInfo>(container.get(), 0);
        decoder = std::make_unique<OG3FileDecoder>(info.get(), MEMORY_MODEL_AUTO);
        if (container->open() != 0 || info->open() != 0 || decoder->open() != 0)
            decoder.reset();
    }
};

const char* const kModels[] = {"old", "full", "partial"};

void BM_OpenWalksTheIndex(benchmark::State& state)
{
    const BenchImage& image = benchImage(int(state.range(1)));
    for (auto _ : state) {
        Opened opened(image.bytes, kModels[state.range(0)]);
        if (!opened.decoder) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(opened.decoder->blockCache());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(image.packets));
    state.SetLabel(std::string(kModels[state.range(0)]) + (state.range(1) == 2 ? " indexed" : " interleaved"));
}

void BM_ReadEveryBlock(benchmark::State& state)
{
    const BenchImage& image = benchImage(int(state.range(1)));
    Opened opened(image.bytes, kModels[state.range(0)]);
    if (!opened.decoder) {
        state.SkipWithError("open failed");
        return;
    }
    const OG3ImageInfoRecord& record = image.record;
    for (auto _ : state) {
        std::unique_ptr<OG3BlockSource> source(opened.decoder->makeBlockSource());
        // As the bit-plane decoder asks: every plane probed, then the present ones fetched.
        for (int s = 0; s < record.subbandCount; ++s)
            for (uint32_t n = 0; n < record.blocksInSubband(s); ++n)
                for (uint16_t b = 0; b < record.bandCount; ++b)
                    for (uint8_t p = 0; p < 32; ++p) {
                        const BlockKey key{int32_t(n), b, uint8_t(s), p};
                        bool present = false;
                        source->probe(present, key);
                        if (present) {
                            BlockEntry entry;
                            source->readBlock(key, entry);
                            benchmark::DoNotOptimize(entry.data);
                        }
                    }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.packetBytes));
    state.SetLabel(std::string(kModels[state.range(0)]) + (state.range(1) == 2 ? " indexed" : " interleaved"));
}

} // namespace

BENCHMARK(BM_OpenWalksTheIndex)->ArgsProduct({{0, 1, 2}, {0, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryBlock)->ArgsProduct({{0, 1, 2}, {0, 2}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
