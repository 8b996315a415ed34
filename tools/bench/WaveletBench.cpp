// Speed of the codec core on natural-looking content: code-block decoding (MQ-coded and raw
// planes) in coefficients per second, 5/3 synthesis in samples per second. The content is a
// deterministic fractal landscape made here; QV_BENCH_SMOKE=1 makes it small.
#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/BitPlaneDecoder.h"
#include "format/wavelet/CodeBlockGeometry.h"
#include "format/wavelet/PassSegmentList.h"
#include "format/wavelet/WaveletReference.h"
#include "format/wavelet/WaveletSynthesis.h"
#include "tools/writers/BitPlaneEncoder.h"
#include "tools/writers/WaveletAnalysis.h"

#include <benchmark/benchmark.h>

#include "tools/bench/BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Quorvel;

namespace {

// Decomposition levels used by analysis, the record and synthesis alike; kBlockSize is the code
// block side.
constexpr int kLevels = 5;
constexpr int kBlockSize = 64;

using QVBench::smoke;

// Side of the square single-band test image: 128 under the smoke setting, else 1024.
uint32_t imageSide()
{
    return smoke() ? 128 : 1024;
}

// The fractal as 8-bit samples; textured: the middle of the decoding benchmark's grey landscape
// (shaded, with fine texture: several coded bits per coefficient instead of one or two).
std::vector<int32_t> fractalImage(uint32_t side, bool textured)
{
    // One sample per pixel, rows of side samples.
    std::vector<int32_t> image(size_t(side) * side);
    if (!textured) {
        // The plain fractal, scaled by 255 and rounded.
        const std::vector<double> h = QVBench::fractal(side, 0x9E3779B97F4A7C15ull, 0.55);
        for (size_t i = 0; i < h.size(); ++i)
            image[i] = int32_t(std::lround(h[i] * 255.0));
        return image;
    }
    // The landscape is made four times wider and only its centre is kept: for side 1024, whole is
    // 4096 and at is (4096 - 1024) / 2 = 1536, so rows and columns 1536..2559 are copied.
    const uint32_t whole = 4 * side;
    const std::vector<int32_t> grey = QVBench::landscape(whole, 1);
    const uint32_t at = (whole - side) / 2;
    for (uint32_t y = 0; y < side; ++y)
        std::copy_n(grey.data() + size_t(at + y) * whole + at, side, image.data() + size_t(y) * side);
    return image;
}

// One coded block: its geometry, and a table whose slot 0 holds the pass segments of each coded
// plane; coefficients is blockWidth * blockHeight.
struct CodedBlock {
    std::unique_ptr<CodeBlockGeometry> geometry;
    std::unique_ptr<CodeBlockTable> table;
    size_t coefficients = 0;
};

// Totals over all blocks feed the coefficients/s and bits/coefficient counters.
struct CodedImage {
    OG3ImageInfoRecord record;
    std::vector<SubbandPlane> subbands;
    std::vector<CodedBlock> blocks;
    size_t coefficients = 0;
    size_t bytes = 0;
};

CodedImage codeImage(uint32_t rawPlanes, bool textured)
{
    CodedImage out;
    const uint32_t side = imageSide();
    const std::vector<int32_t> image = fractalImage(side, textured);
    // The arguments are samples, width, height, row stride and levels.
    out.subbands = analyse53(image.data(), side, side, side, kLevels);
    OG3ImageInfoRecord& r = out.record;
    r.width = side;
    r.height = side;
    r.levelCount = kLevels;
    r.blockSize = kBlockSize;
    r.bandCount = 1;
    r.bitPlaneCount = 32;
    r.dataType = 5;
    r.sampleMax = 255;
    // derive() runs after every field is set and before subbandCount and blocksInSubband are read
    // below.
    r.derive();
    BitPlaneEncodeOptions options;
    options.rawPlanes = rawPlanes;
    for (int s = 0; s < r.subbandCount; ++s) {
        const SubbandPlane& plane = out.subbands[size_t(s)];
        for (uint32_t n = 0; n < r.blocksInSubband(s); ++n) {
            CodedBlock block;
            block.geometry = std::make_unique<CodeBlockGeometry>(r, s, int32_t(n));
            const CodeBlockGeometry& g = *block.geometry;
            // Top-left sample of the block in its subband, with plane.width as row stride:
            // blockRow 1 and blockColumn 2 start at 64 * width + 128.
            const int32_t* origin = plane.samples.data() + size_t(g.blockRow) * kBlockSize * plane.width +
                                    size_t(g.blockColumn) * kBlockSize;
            const std::vector<EncodedBand> coded =
                encodeCodeBlock(CodeBlockWindow(g), s, &origin, 1, ptrdiff_t(plane.width), options);
            block.table = std::make_unique<CodeBlockTable>(1);
            auto list = std::make_unique<PassSegmentList>();
            for (const EncodedPlane& p : coded[0].planes) {
                BlockEntry entry;
                // The buffer is one byte longer than the coded bytes, while the recorded length is
                // the exact size.
                entry.adoptData(new uint8_t[p.bytes.size() + 1], uint32_t(p.bytes.size()));
                std::memcpy(entry.data, p.bytes.data(), p.bytes.size());
                // Each segment is marked with a known length, and as raw where the encoder stored
                // that plane raw.
                entry.flags |= BlockEntry::kLengthKnown | (p.raw ? BlockEntry::kRawSegment : 0);
                bool take = true;
                list->setSegment(p.plane, entry, take);
                out.bytes += p.bytes.size();
            }
            // Slot 0, since the record has a single band.
            block.table->setSlot(0, std::move(list));
            block.coefficients = size_t(g.blockWidth) * g.blockHeight;
            out.coefficients += block.coefficients;
            out.blocks.push_back(std::move(block));
        }
    }
    return out;
}

void decodeBlocks(benchmark::State& state, uint32_t rawPlanes, bool textured = false)
{
    // Encoding happens once, outside the timed loop, so only decoding is measured.
    const CodedImage image = codeImage(rawPlanes, textured);
    // One output buffer, sized for a full 64 x 64 block, shared by every block.
    std::vector<int32_t> out(size_t(kBlockSize) * kBlockSize);
    for (auto _ : state) {
        for (const CodedBlock& block : image.blocks) {
            // A new decoder per block per iteration, so its construction is timed too.
            BitPlaneDecoder decoder(*block.geometry);
            int32_t* buffers[] = {out.data()};
            decoder.decode(*block.table, buffers);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["coefficients/s"] =
        benchmark::Counter(double(image.coefficients) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Coded bits per coefficient: 100,000 bytes over 1,048,576 coefficients gives about 0.76.
    state.counters["bits/coefficient"] = double(image.bytes) * 8.0 / double(image.coefficients);
}

void BM_CodeBlockDecodeMQ(benchmark::State& state)
{
    decodeBlocks(state, 0);
}
BENCHMARK(BM_CodeBlockDecodeMQ)->Unit(benchmark::kMillisecond);

void BM_CodeBlockDecodeMQTextured(benchmark::State& state)
{
    decodeBlocks(state, 0, true);
}
BENCHMARK(BM_CodeBlockDecodeMQTextured)->Unit(benchmark::kMillisecond);

// The planes of the lowest four magnitude bits stored raw, as an encoder does where they look
// like noise.
void BM_CodeBlockDecodeRawLowPlanes(benchmark::State& state)
{
    // The value goes to the encoder's rawPlanes option unchanged; the MQ benchmarks pass 0.
    decodeBlocks(state, 0xF0000000u);
}
BENCHMARK(BM_CodeBlockDecodeRawLowPlanes)->Unit(benchmark::kMillisecond);

class PlaneRowSource : public SubbandRowSource {
public:
    // Keeps a reference, so the planes must outlive the source, as the subbands do in
    // BM_Synthesis53.
    explicit PlaneRowSource(const std::vector<SubbandPlane>& planes) : planes_(planes) {}
    // Hands back a pointer into the plane at the asked row and column, with no copy; the last
    // argument is ignored and 0 is always returned.
    int getRows(int32_t** rows, int subband, int32_t row, int32_t first, int32_t) override
    {
        const SubbandPlane& p = planes_[size_t(subband)];
        rows[0] = const_cast<int32_t*>(p.samples.data()) + size_t(row) * p.width + size_t(first);
        return 0;
    }

private:
    const std::vector<SubbandPlane>& planes_;
};

void BM_Synthesis53(benchmark::State& state)
{
    const uint32_t side = imageSide();
    const std::vector<int32_t> image = fractalImage(side, false);
    const std::vector<SubbandPlane> subbands = analyse53(image.data(), side, side, side, kLevels);
    PlaneRowSource source(subbands);
    // Room for the two output rows that each produceRows call writes.
    std::vector<int32_t> rows(size_t(side) * 2);
    for (auto _ : state) {
        // Built inside the loop over the whole image, from 0,0 to side - 1, side - 1, so setup is
        // timed.
        WaveletSynthesis synthesis(kLevels, int32_t(side), int32_t(side), 1, 0, 0, int32_t(side) - 1,
                                   int32_t(side) - 1, 0);
        // Rows come in pairs y and y + 1: 512 calls per iteration for side 1024.
        for (uint32_t y = 0; y < side; y += 2) {
            int32_t* out[] = {rows.data()};
            synthesis.produceRows(int32_t(y), int32_t(y + 1), out, int32_t(side), source);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    // Each iteration counts side * side samples, the same count as the reference benchmark, so the
    // two rates compare directly.
    state.counters["samples/s"] =
        benchmark::Counter(double(side) * side * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synthesis53)->Unit(benchmark::kMillisecond);

void BM_Synthesis53Reference(benchmark::State& state)
{
    const uint32_t side = imageSide();
    const std::vector<int32_t> image = fractalImage(side, false);
    const std::vector<SubbandPlane> subbands = analyse53(image.data(), side, side, side, kLevels);
    for (auto _ : state) {
        // The same subbands rebuilt by synthesiseReference into a whole image, for comparison with
        // BM_Synthesis53.
        std::vector<int32_t> out = synthesiseReference(subbands, side, side, kLevels, kLevels);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(side) * side * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synthesis53Reference)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK_MAIN supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
