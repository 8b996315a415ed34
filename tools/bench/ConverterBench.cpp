// Speed of the hot strip conversions in pixels per second, one decoded strip at a time as the
// scene buffer converts it (kernel setup included), with the memcpy rate of a buffer of the
// same size beside them as the limit, and each conversion's time as a multiple of copying
// the strip it writes (xMemcpy). QV_BENCH_SMOKE=1 makes the strips small.
#include "tools/bench/BenchSupport.h"
#include "convert/ColorConverters.h"
#include "image/PixelProperties.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Quorvel;

namespace {

using QVBench::smoke;

// Smoke runs use 64x8 strips and full runs 2048x128; every buffer size below follows from these
// two.
int32_t stripWidth()
{
    return smoke() ? 64 : 2048;
}

int32_t stripHeight()
{
    return smoke() ? 8 : 128;
}

// Smooth gradients with a little noise: neighbouring pixels mostly differ, as in imagery.
template <typename T>
std::vector<T> naturalSamples(size_t count, double scale)
{
    // The fixed seed 12345 gives the same samples on every call with the same count. The wave part
    // stays below 0.9 and the noise adds at most about 0.1, so values stay below scale; with scale
    // 255 the largest is about 254.6, which truncates to 254 and fits uint8_t.
    std::vector<T> samples(count);
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double wave = double((i * 7) % 997) / 997.0;
        samples[i] = T((wave * 0.9 + double(state >> 24) / 2560.0) * scale);
    }
    return samples;
}

// Seconds one memcpy of that many bytes takes, measured beside the conversion it is
// compared with.
double memcpySeconds(size_t bytes)
{
    // Takes the best of 20 copies so one slow round does not distort the ratio; DoNotOptimize and
    // ClobberMemory keep the copy from being removed.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    constexpr int ROUNDS = 20;
    double best = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // A zero clock reading becomes 1e-9 s so the xMemcpy division stays finite.
    return best > 0 ? best : 1e-9;
}

template <typename Converter, typename S, typename D>
void runConversion(benchmark::State& state, Converter& converter, const PixelProperties& destination,
                   const PixelProperties& source, const std::vector<S>& input, std::vector<D>& output)
{
    // Pitches are in bytes: width times samples per pixel times sample size, for example 2048 x 3
    // x 1 = 6144 for 8-bit RGB.
    const int32_t w = stripWidth();
    const int32_t h = stripHeight();
    const int32_t sourcePitch = w * source.samplesPerPixel() * int32_t(sizeof(S));
    const int32_t destinationPitch = w * destination.samplesPerPixel() * int32_t(sizeof(D));
    // The fastest iteration is tracked apart from the library's own timing, for the xMemcpy ratio.
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Source and destination are set inside the timed loop, so the converter's setup is part
        // of each measured conversion.
        converter.setSource(input.data(), w, h, sourcePitch, source);
        converter.setDestination(output.data(), w, h, destinationPitch, destination);
        converter.convert();
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Items are pixels and bytes are those written, so the rates line up with BM_Memcpy at the
    // destination's bytes per pixel.
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size() * sizeof(D)));
    // The fastest conversion against the fastest copy of the strip it writes.
    state.counters["xMemcpy"] = best / memcpySeconds(output.size() * sizeof(D));
}

// With bits at -1 the format keeps its default bits per sample.
PixelProperties format(int32_t colorSpace, int32_t sampleType, int32_t bits = -1)
{
    PixelProperties p(INTERLEAVE_PIXEL, colorSpace, sampleType);
    if (bits >= 0)
        p.setBitsPerSample(bits);
    return p;
}

// Pixels in one strip: 2048 x 128 = 262144, or 512 in a smoke run.
size_t pixels()
{
    return size_t(stripWidth()) * size_t(stripHeight());
}

// The limit: copying a strip of the destination's size.
void BM_Memcpy(benchmark::State& state)
{
    // The argument is bytes per pixel; 1, 3, 4 and 6 match the 8-bit grey, 8-bit RGB, four-sample
    // 8-bit and 16-bit RGB destinations measured here.
    const size_t bytes = pixels() * size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->ArgName("bytesPerPixel")->Arg(1)->Arg(3)->Arg(4)->Arg(6);

void BM_SameSpaceRgbCopy(benchmark::State& state)
{
    // Source and destination descriptions are equal, to be set beside BM_Memcpy/bytesPerPixel:3.
    const PixelProperties rgb = format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    const auto input = naturalSamples<uint8_t>(pixels() * 3, 255);
    std::vector<uint8_t> output(pixels() * 3);
    SameSpaceConverterU8U8 converter;
    runConversion(state, converter, rgb, rgb, input, output);
}
BENCHMARK(BM_SameSpaceRgbCopy);

void BM_SameSpaceRgbWindow(benchmark::State& state)
{
    const PixelProperties rgb = format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    const auto input = naturalSamples<uint8_t>(pixels() * 3, 255);
    std::vector<uint8_t> output(pixels() * 3);
    SameSpaceConverterU8U8 converter;
    // The strip is the same as in BM_SameSpaceRgbCopy, with a source window set, so its cost can
    // be set against the plain case.
    converter.setSourceWindowWidth(100.0f);
    converter.setSourceWindowCenter(90.0f);
    runConversion(state, converter, rgb, rgb, input, output);
}
BENCHMARK(BM_SameSpaceRgbWindow);

void BM_SameSpaceRgbReorder(benchmark::State& state)
{
    // The destination holds four samples per pixel with the three colour bands at offsets 2, 1, 0;
    // the input is three-sample RGB, so the output is sized for four.
    PixelProperties bgra = format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    bgra.setSamplesPerPixel(4);
    const int32_t reversed[] = {2, 1, 0};
    bgra.setBandOffsets(reversed);
    const auto input = naturalSamples<uint8_t>(pixels() * 3, 255);
    std::vector<uint8_t> output(pixels() * 4);
    SameSpaceConverterU8U8 converter;
    runConversion(state, converter, bgra, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), input, output);
}
BENCHMARK(BM_SameSpaceRgbReorder);

void BM_SameSpaceGrey16To8(benchmark::State& state)
{
    // Scale 4095 keeps the samples within the 12 bits the source format declares.
    const auto input = naturalSamples<uint16_t>(pixels(), 4095);
    std::vector<uint8_t> output(pixels());
    SameSpaceConverterU16U8 converter;
    runConversion(state, converter, format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                  format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 12), input, output);
}
BENCHMARK(BM_SameSpaceGrey16To8);

void BM_SameSpaceRgbFloatTo8(benchmark::State& state)
{
    // The float source is described with 8 bits and filled over 0..255.
    const auto input = naturalSamples<float>(pixels() * 3, 255);
    std::vector<uint8_t> output(pixels() * 3);
    SameSpaceConverterF32U8 converter;
    runConversion(state, converter, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8),
                  format(COLOR_SPACE_RGB, SAMPLE_TYPE_F32, 8), input, output);
}
BENCHMARK(BM_SameSpaceRgbFloatTo8);

void BM_GreyToRgb(benchmark::State& state)
{
    const auto input = naturalSamples<uint8_t>(pixels(), 255);
    // Each grey sample becomes three RGB samples, so the output is three times the input.
    std::vector<uint8_t> output(pixels() * 3);
    GrayToRgbConverterU8U8 converter;
    runConversion(state, converter, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                  input, output);
}
BENCHMARK(BM_GreyToRgb);

void BM_CmykToRgb(benchmark::State& state)
{
    // Natural samples change at almost every pixel, the opposite of BM_CmykToRgbFlat.
    const auto input = naturalSamples<uint8_t>(pixels() * 4, 255);
    std::vector<uint8_t> output(pixels() * 3);
    CmykToRgbConverterU8U8 converter;
    runConversion(state, converter, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), format(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8),
                  input, output);
}
BENCHMARK(BM_CmykToRgb);

// Flat areas: runs of one colour reuse the table conversion.
void BM_CmykToRgbFlat(benchmark::State& state)
{
    std::vector<uint8_t> input(pixels() * 4);
    // Pixel i / 4 divided by 64 picks the run, so each 64 pixels share one CMYK value: pixels
    // 0..63 get (0, 50, 100, 150) and pixels 64..127 get (13, 63, 113, 163). The uint8_t cast
    // wraps larger values.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t((i / 4 / 64) * 13 + i % 4 * 50);
    std::vector<uint8_t> output(pixels() * 3);
    CmykToRgbConverterU8U8 converter;
    runConversion(state, converter, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), format(COLOR_SPACE_CMYK, SAMPLE_TYPE_U8),
                  input, output);
}
BENCHMARK(BM_CmykToRgbFlat);

// 16-bit and float destinations: the OG3 16-bit road and the OG2 float strips. Each converts
// natural samples spanning `scale` from the source format into the destination format.
template <typename Converter>
void convertStrip(benchmark::State& state, const PixelProperties& destination, const PixelProperties& source,
                  double scale)
{
    using K = std::remove_cvref_t<decltype(std::declval<Converter>().kernel())>;
    // Sample types come from the converter's kernel, using kernel()'s return type with cv and
    // reference removed, so input and output match what the converter reads and writes. Sizes
    // follow each format's samples per pixel.
    const auto input = naturalSamples<typename K::Source>(pixels() * size_t(source.samplesPerPixel()), scale);
    std::vector<typename K::Destination> output(pixels() * size_t(destination.samplesPerPixel()));
    Converter converter;
    runConversion(state, converter, destination, source, input, output);
}

template <typename Converter>
int registerStrip(const char* name, const PixelProperties& destination, const PixelProperties& source, double scale)
{
    // The lambda copies the formats and scale because the benchmark runs long after registerStrip
    // returns.
    benchmark::RegisterBenchmark(name, [destination, source, scale](benchmark::State& state) {
        convertStrip<Converter>(state, destination, source, scale);
    });
    // Returns a value only so that registration can run inside a namespace-scope array
    // initializer.
    return 0;
}

// Defined before wideStrips in this file, so it is initialized before the initializers that read
// it.
const PixelProperties RGB16 = format(COLOR_SPACE_RGB, SAMPLE_TYPE_U16);

// The array exists only to run registerStrip during static initialization, before main starts.
[[maybe_unused]] const int wideStrips[] = {
    // Equal 16-bit descriptions: a copy, to be measured against BM_Memcpy/bytesPerPixel:6.
    registerStrip<SameSpaceConverterU16U16>("BM_SameSpaceRgb16Copy", RGB16, RGB16, 65535),
    // 12-bit samples widened to 16 bits: every sample scaled.
    registerStrip<SameSpaceConverterU16U16>("BM_SameSpaceRgb16Scale", RGB16, format(COLOR_SPACE_RGB, SAMPLE_TYPE_U16, 12),
                                            4095),
    registerStrip<SameSpaceConverterU16U8>("BM_SameSpaceRgb16To8", format(COLOR_SPACE_RGB, SAMPLE_TYPE_U8), RGB16, 65535),
    registerStrip<SameSpaceConverterF32U8>("BM_SameSpaceGreyFloatTo8", format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U8),
                                           format(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 8), 255),
    registerStrip<SameSpaceConverterF32U16>("BM_SameSpaceGreyFloatTo16", format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16),
                                            format(COLOR_SPACE_GRAY, SAMPLE_TYPE_F32, 16), 65535),
    registerStrip<GrayToRgbConverterU16U16>("BM_GreyToRgb16", RGB16, format(COLOR_SPACE_GRAY, SAMPLE_TYPE_U16, 12), 65535),
    registerStrip<CmykToRgbConverterU16U16>("BM_CmykToRgb16", RGB16, format(COLOR_SPACE_CMYK, SAMPLE_TYPE_U16), 65535),
};

} // namespace

// main runs every benchmark registered above, both those from BENCHMARK and those added through
// wideStrips.
BENCHMARK_MAIN();
