// Cost of a window of a mosaic against the same window of one image: a 2048 x 2048
// natural-looking RGB image, written once as a single OG3 image and once cut into a 4 x 4 mosaic
// of 512 x 512 tiles (lossless, 64 x 64 code blocks, 4 levels). A 512 x 512 window across the
// corner of four tiles, and a window inside one tile, are decoded from the file to an RGB buffer,
// opening the file each time as a host does; the ratios to the single image's window are
// printed, and the bytes the tiles keep between strips for an overview far beyond their levels.
// QV_BENCH_SMOKE=1 makes everything small.
#include "convert/ColorConverterFactories.h"
#include "format/og3/OG3CompositeImageStage.h"
#include "format/og3/OG3ImageReader.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <benchmark/benchmark.h>

#include "tools/bench/BenchDecode.h"
#include "tools/bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

constexpr int kLevels = 4;
constexpr int kBlockSize = 64;
constexpr int kTilesPerSide = 4;

using QVBench::smoke;

int32_t imageSide()
{
    return smoke() ? 256 : 2048;
}

int32_t tileSide()
{
    return imageSide() / kTilesPerSide;
}

int32_t windowSide()
{
    return smoke() ? 64 : 512;
}

const OG3PixelImage& benchImage()
{
    static const OG3PixelImage image = [] {
        const auto side = uint32_t(imageSide());
        const std::vector<double> height = QVBench::fractal(side, 0x9E3779B97F4A7C15ull, 0.55);
        const std::vector<double> texture = QVBench::fractal(side, 0x2545F4914F6CDD1Dull, 0.75);
        OG3PixelImage out;
        out.width = side;
        out.height = side;
        out.bands = 3;
        out.samples.resize(size_t(side) * side * 3);
        for (size_t i = 0; i < size_t(side) * side; ++i) {
            const double h = height[i], t = (texture[i] - 0.5) * 40.0;
            const double rgb[3] = {60 + 150 * h + t, 90 + 110 * h + t * 0.8, 120 * (1 - h) + 40 + t * 0.6};
            for (int c = 0; c < 3; ++c)
                out.samples[i * 3 + size_t(c)] = int32_t(std::clamp(std::lround(rgb[c]), 0L, 255L));
        }
        return out;
    }();
    return image;
}

OG3WriteOptions writeOptions()
{
    OG3WriteOptions options;
    options.levels = kLevels;
    options.blockSize = kBlockSize;
    return options;
}

std::string temporaryPath(const std::string& name)
{
    return QVBench::temporaryPath("mosaic_bench", name);
}

using QVBench::writeBytes;

const std::string& singleFile()
{
    static const std::string path = [] {
        const std::string p = temporaryPath("single.ond");
        writeBytes(p, writeOG3Container(benchImage(), writeOptions()));
        return p;
    }();
    return path;
}

const std::string& mosaicFile()
{
    static const std::string path = [] {
        const OG3PixelImage& image = benchImage();
        const int32_t side = tileSide();
        std::vector<OG3MosaicTile> tiles;
        for (int32_t row = 0; row < kTilesPerSide; ++row)
            for (int32_t column = 0; column < kTilesPerSide; ++column) {
                OG3MosaicTile tile;
                tile.options = writeOptions();
                tile.image.width = uint32_t(side);
                tile.image.height = uint32_t(side);
                tile.image.bands = 3;
                for (int32_t y = 0; y < side; ++y) {
                    const auto from = image.samples.begin() +
                                      ptrdiff_t((size_t(row * side + y) * image.width + size_t(column * side)) * 3);
                    tile.image.samples.insert(tile.image.samples.end(), from, from + ptrdiff_t(side) * 3);
                }
                tile.geo = placeInGrid(0, 0, 1, 1, column * side, row * side, uint32_t(side), uint32_t(side));
                tiles.push_back(std::move(tile));
            }
        const std::string p = temporaryPath("mosaic.ond");
        writeBytes(p, writeOG3Mosaic(tiles));
        return p;
    }();
    return path;
}

void decode(const std::string& file, const ImageRect& region, std::vector<uint8_t>& memory)
{
    QVBench::decodeFileToRgb(file, region, 0, memory);
}

// A window centred on the corner shared by the four middle tiles.
ImageRect cornerWindow()
{
    const int32_t at = imageSide() / 2 - windowSide() / 2;
    return ImageRect(at, at, 0, at + windowSide() - 1, at + windowSide() - 1, 0);
}

// A window inside the second tile of the second row.
ImageRect insideWindow()
{
    const int32_t at = tileSide() + (tileSide() - windowSide()) / 2;
    const int32_t w = std::min(windowSide(), tileSide());
    return ImageRect(at, at, 0, at + w - 1, at + w - 1, 0);
}

void runDecode(benchmark::State& state, const std::string& file, const ImageRect& region)
{
    std::vector<uint8_t> memory;
    for (auto _ : state) {
        decode(file, region, memory);
        benchmark::DoNotOptimize(memory.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(region.width() * region.height()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_SingleImageWindow(benchmark::State& state) { runDecode(state, singleFile(), cornerWindow()); }
BENCHMARK(BM_SingleImageWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MosaicWindowAcrossFourTiles(benchmark::State& state) { runDecode(state, mosaicFile(), cornerWindow()); }
BENCHMARK(BM_MosaicWindowAcrossFourTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MosaicWindowInsideOneTile(benchmark::State& state) { runDecode(state, mosaicFile(), insideWindow()); }
BENCHMARK(BM_MosaicWindowInsideOneTile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleImageWindowInsideOneTile(benchmark::State& state) { runDecode(state, singleFile(), insideWindow()); }
BENCHMARK(BM_SingleImageWindowInsideOneTile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Best of a few runs, in seconds.
double bestTime(const std::string& file, const ImageRect& region, int runs)
{
    std::vector<uint8_t> memory;
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        decode(file, region, memory);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void printRatios()
{
    const int runs = smoke() ? 1 : 5;
    const double single = bestTime(singleFile(), cornerWindow(), runs);
    const double mosaic = bestTime(mosaicFile(), cornerWindow(), runs);
    const double singleInside = bestTime(singleFile(), insideWindow(), runs);
    const double mosaicInside = bestTime(mosaicFile(), insideWindow(), runs);
    std::printf("%d x %d window, best of %d: one image %.2f ms, 16-tile mosaic across four tiles %.2f ms "
                "(mosaic / one image = %.2f); inside one tile: one image %.2f ms, mosaic %.2f ms (%.2f)\n",
                windowSide(), windowSide(), runs, single * 1e3, mosaic * 1e3, mosaic / single, singleInside * 1e3,
                mosaicInside * 1e3, mosaicInside / singleInside);
}

// An overview three levels beyond the tiles' own: the most bytes one tile set aside for rows
// kept between strips, against one output strip of that tile.
void printOverviewRows()
{
    const int level = kLevels + 3;
    OndrilFileImageReader reader(QVFileSpec(mosaicFile().c_str()), nullptr, 1);
    auto* og3 = reader.getOG3Reader();
    auto* stage = og3 ? dynamic_cast<OG3CompositeImageStage*>(og3->stage()) : nullptr;
    if (!stage)
        return;
    const int32_t side = (imageSide() + (1 << level) - 1) >> level;
    std::unique_ptr<RegionDecoder> decoder(reader.createRegionDecoder());
    std::vector<uint8_t> memory;
    QVBench::decodeRegion(*decoder, ImageRect(0, 0, 0, side - 1, side - 1, 0), level, 3, memory);
    int64_t most = 0, strip = 0;
    for (size_t k = 0; k < stage->tileCount(); ++k) {
        const OG3CompositeTile* tile = stage->getTileStage(k);
        if (tile->stage() && tile->stage()->rowBytesHeld() > most) {
            most = tile->stage()->rowBytesHeld();
            strip = tile->request().width() * 3 * stage->stripHeight();
        }
    }
    std::printf("%d x %d overview at level %d: at most %lld bytes of rows kept by a tile between strips "
                "(one output strip of it: %lld bytes)\n",
                side, side, level, static_cast<long long>(most), static_cast<long long>(strip));
}

} // namespace

int main(int argc, char** argv)
{
    registerColorConverterFactories();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Written before any timing.
    singleFile();
    mosaicFile();
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    printOverviewRows();
    benchmark::Shutdown();
    std::remove(singleFile().c_str());
    std::remove(mosaicFile().c_str());
    unregisterColorConverterFactories();
    return 0;
}
