// Speed of OG3 decoding end to end, from the file to the caller's RGB buffer: the whole image at
// full resolution, a 512 x 512 window of it and the whole image at level 3, for a 4096 x 4096
// natural-looking RGB image (made here, written losslessly by the test-only writer with 64 x 64
// code blocks and 5 levels). The same pixels coded losslessly by OpenJPEG and decoded by
// opj_decompress on one thread give the ratio of the two throughputs. QV_BENCH_SMOKE=1 makes the
// image small and leaves OpenJPEG out.
#include "convert/ColorConverterFactories.h"
#include "format/OndrilImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVFileSpec.h"
#include "tools/writers/OG3ImageWriter.h"

#include <benchmark/benchmark.h>

#include "tools/bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Quorvel;

namespace {

constexpr int kLevels = 5;
constexpr int kBlockSize = 64;

using QVBench::smoke;

uint32_t imageSide()
{
    return smoke() ? 256 : 4096;
}

using QVBench::fractal;

// An aerial-looking landscape: terrain colours by height, shaded, with fine texture.
const OG3PixelImage& benchImage()
{
    static const OG3PixelImage image = [] {
        const uint32_t side = imageSide();
        const std::vector<double> height = fractal(side, 0x9E3779B97F4A7C15ull, 0.55);
        const std::vector<double> texture = fractal(side, 0x2545F4914F6CDD1Dull, 0.75);
        OG3PixelImage out;
        out.width = side;
        out.height = side;
        out.bands = 3;
        out.samples.resize(size_t(side) * side * 3);
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                const size_t i = size_t(y) * side + x;
                const double h = height[i];
                const double shade = x + 1 < side ? 1.0 + 6.0 * (height[i + 1] - h) * side / 256.0 : 1.0;
                double r, g, b;
                if (h < 0.35) {
                    r = 30; g = 70 + 100 * h; b = 120 + 150 * h;          // water
                } else if (h < 0.6) {
                    r = 60 + 80 * h; g = 110 + 60 * h; b = 40;             // fields and forest
                } else if (h < 0.8) {
                    r = 120 + 50 * h; g = 100 + 20 * h; b = 70;            // rock
                } else {
                    r = g = b = 200 + 50 * h;                               // snow
                }
                const double t = (texture[i] - 0.5) * 40.0;
                const double rgb[3] = {r * shade + t, g * shade + t * 0.8, b * shade + t * 0.6};
                for (int c = 0; c < 3; ++c)
                    out.samples[i * 3 + size_t(c)] = int32_t(std::clamp(std::lround(rgb[c]), 0L, 255L));
            }
        }
        return out;
    }();
    return image;
}

std::string temporaryPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_decode_bench_" + std::to_string(getpid()) + "_" + name;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const std::string& ondrilFile()
{
    static const std::string path = [] {
        OG3WriteOptions options;
        options.levels = kLevels;
        options.blockSize = kBlockSize;
        const std::string p = temporaryPath("image.ond");
        writeBytes(p, writeOG3Container(benchImage(), options));
        return p;
    }();
    return path;
}

// Opens the file and decodes a rectangle of a level into an RGB buffer, as a host does.
void decode(const ImageRect& region, int level, std::vector<uint8_t>& memory)
{
    OndrilFileImageReader reader(QVFileSpec(ondrilFile().c_str()), nullptr, 1);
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

void runDecode(benchmark::State& state, const ImageRect& region, int level)
{
    std::vector<uint8_t> memory;
    for (auto _ : state) {
        decode(region, level, memory);
        benchmark::DoNotOptimize(memory.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(region.width() * region.height()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_DecodeWholeImage(benchmark::State& state)
{
    const int32_t side = int32_t(imageSide());
    runDecode(state, ImageRect(0, 0, 0, side - 1, side - 1, 0), 0);
}
BENCHMARK(BM_DecodeWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeWindow512(benchmark::State& state)
{
    const int32_t at = int32_t(imageSide()) / 2 - 200;
    runDecode(state, ImageRect(at, at, 0, at + 511, at + 511, 0), 0);
}
BENCHMARK(BM_DecodeWindow512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeLevel3(benchmark::State& state)
{
    const int32_t side = int32_t((imageSide() + 7) / 8);
    runDecode(state, ImageRect(0, 0, 0, side - 1, side - 1, 0), 3);
}
BENCHMARK(BM_DecodeLevel3)->Unit(benchmark::kMillisecond)->UseRealTime();

double secondsOf(const std::chrono::steady_clock::duration& d)
{
    return std::chrono::duration<double>(d).count();
}

// Best of a few runs of f, in seconds.
template <typename F>
double bestTime(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!f())
            return -1;
        best = std::min(best, secondsOf(std::chrono::steady_clock::now() - start));
    }
    return best;
}

bool haveOpenJpeg()
{
    return std::system("command -v opj_compress >/dev/null 2>&1 && command -v opj_decompress >/dev/null 2>&1") == 0;
}

// Installs Debian's OpenJPEG tools when they are missing and the machine allows it.
bool ensureOpenJpeg()
{
    if (haveOpenJpeg())
        return true;
    std::printf("opj_compress not found: installing libopenjp2-tools\n");
    const char* install = geteuid() == 0
                              ? "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "
                                "libopenjp2-tools >/dev/null 2>&1"
                              : "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "
                                "libopenjp2-tools >/dev/null 2>&1";
    return std::system(install) == 0 && haveOpenJpeg();
}

void compareWithOpenJpeg()
{
    if (smoke())
        return;
    if (!ensureOpenJpeg()) {
        std::printf("OpenJPEG comparison skipped: opj_compress and opj_decompress are not available\n");
        return;
    }
    const OG3PixelImage& image = benchImage();
    const std::string ppm = temporaryPath("image.ppm");
    const std::string j2k = temporaryPath("image.j2k");
    const std::string out = temporaryPath("decoded.ppm");
    {
        std::ofstream file(ppm, std::ios::binary);
        file << "P6\n" << image.width << " " << image.height << "\n255\n";
        std::vector<char> bytes(image.samples.begin(), image.samples.end());
        file.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Lossless (reversible 5/3 and colour transform), the same levels and code-block size.
    const std::string compress = "opj_compress -i " + ppm + " -o " + j2k + " -n " + std::to_string(kLevels + 1) +
                                 " -b " + std::to_string(kBlockSize) + "," + std::to_string(kBlockSize) +
                                 " >/dev/null 2>&1";
    const std::string decompress = "opj_decompress -threads 1 -i " + j2k + " -o " + out + " >/dev/null 2>&1";
    if (std::system(compress.c_str()) != 0) {
        std::printf("OpenJPEG comparison skipped: opj_compress failed\n");
        return;
    }
    const int32_t side = int32_t(image.width);
    std::vector<uint8_t> memory;
    const double ours = bestTime(3, [&] {
        decode(ImageRect(0, 0, 0, side - 1, side - 1, 0), 0, memory);
        return true;
    });
    const double theirs = bestTime(3, [&] { return std::system(decompress.c_str()) == 0; });
    if (theirs < 0) {
        std::printf("OpenJPEG comparison skipped: opj_decompress failed\n");
    } else {
        const double pixels = double(image.width) * image.height;
        std::printf("whole %ux%u RGB image at level 0, one thread: ours %.3f s (%.1f Mpixel/s), "
                    "opj_decompress %.3f s (%.1f Mpixel/s); throughput ratio ours/OpenJPEG %.2f\n",
                    image.width, image.height, ours, pixels / ours / 1e6, theirs, pixels / theirs / 1e6, theirs / ours);
    }
    std::remove(ppm.c_str());
    std::remove(j2k.c_str());
    std::remove(out.c_str());
}

void reportRegionCosts()
{
    const int32_t side = int32_t(imageSide());
    std::vector<uint8_t> memory;
    const int32_t at = side / 2 - 200;
    const double window = bestTime(3, [&] {
        decode(ImageRect(at, at, 0, at + 511, at + 511, 0), 0, memory);
        return true;
    });
    const double level3 = bestTime(3, [&] {
        decode(ImageRect(0, 0, 0, (side + 7) / 8 - 1, (side + 7) / 8 - 1, 0), 3, memory);
        return true;
    });
    std::printf("512x512 window at level 0: %.1f ms; whole image at level 3: %.1f ms\n", window * 1e3, level3 * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    registerColorConverterFactories();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ondrilFile();   // written before any timing
    benchmark::RunSpecifiedBenchmarks();
    reportRegionCosts();
    compareWithOpenJpeg();
    benchmark::Shutdown();
    unregisterColorConverterFactories();
    std::remove(ondrilFile().c_str());
    return 0;
}
