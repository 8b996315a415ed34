// Speed of OG3 decoding end to end, from the file to the caller's buffer, beside OpenJPEG's
// library on the same pixels: 4096 x 4096 natural-looking RGB and grey images (made here,
// written losslessly with 64 x 64 code blocks and 5 levels by the test-only writer, and by
// libopenjp2 with the same levels and block size, reversible transforms). OpenJPEG decodes
// in-process with opj_decode from memory into its own image buffers, with no file written.
//
// Reported after the Google Benchmark runs, as medians of interleaved runs (both decoders see
// the same load): the one-thread throughput ratio, the all-cores ratio with the same number of
// threads on both sides, the cost of a 512 x 512 window at full resolution and of the whole
// image at level 3 as shares of the whole-image decode, and the peak memory of each decoder.
// The same RGB pixels written as an older-generation (OG2) file are decoded the same three ways
// beside OpenJPEG's in-process decode of them coded lossy with the 9/7 transform at a similar file
// size (its decode area and resolution reduction for the window and the level), one thread each.
// QV_BENCH_SMOKE=1 makes the images small and the report short.
#include "convert/ColorConverterFactories.h"
#include "format/OndrilImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "platform/ProcessorCount.h"
#include "support/QVFileSpec.h"
#include "support/WorkerPool.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include "tools/bench/BenchDecode.h"
#include "tools/bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <malloc.h>
#include <thread>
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

int runCount()
{
    return smoke() ? 1 : 5;
}

OG3PixelImage makeLandscape(int bands)
{
    OG3PixelImage out;
    out.width = out.height = imageSide();
    out.bands = bands;
    out.samples = QVBench::landscape(imageSide(), bands);
    return out;
}

std::string temporaryPath(const std::string& name)
{
    return QVBench::temporaryPath("decode_bench", name);
}

// One test image: its pixels, its OG3 file and its J2K codestream (in memory).
struct BenchImage {
    const char* name;
    OG3PixelImage pixels;
    std::string ondrilPath;
    std::vector<uint8_t> j2k;
};

// --- OpenJPEG through its library ----------------------------------------------------------

struct MemoryStream {
    std::vector<uint8_t>* bytes;
    size_t at = 0;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T size, void* user)
{
    MemoryStream& m = *static_cast<MemoryStream*>(user);
    if (m.at >= m.bytes->size())
        return OPJ_SIZE_T(-1);
    const size_t n = std::min(size_t(size), m.bytes->size() - m.at);
    std::memcpy(buffer, m.bytes->data() + m.at, n);
    m.at += n;
    return n;
}

OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T size, void* user)
{
    MemoryStream& m = *static_cast<MemoryStream*>(user);
    if (m.bytes->size() < m.at + size)
        m.bytes->resize(m.at + size);
    std::memcpy(m.bytes->data() + m.at, buffer, size);
    m.at += size;
    return size;
}

OPJ_OFF_T skipMemory(OPJ_OFF_T n, void* user)
{
    MemoryStream& m = *static_cast<MemoryStream*>(user);
    const int64_t to = std::clamp<int64_t>(int64_t(m.at) + n, 0, int64_t(m.bytes->size()));
    const OPJ_OFF_T moved = OPJ_OFF_T(to - int64_t(m.at));
    m.at = size_t(to);
    return moved;
}

OPJ_BOOL seekMemory(OPJ_OFF_T n, void* user)
{
    MemoryStream& m = *static_cast<MemoryStream*>(user);
    if (n < 0)
        return OPJ_FALSE;
    m.at = size_t(n);
    return OPJ_TRUE;
}

opj_stream_t* memoryStream(MemoryStream& m, bool input)
{
    opj_stream_t* stream = opj_stream_create(1 << 20, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_user_data_length(stream, m.bytes->size());
    if (input)
        opj_stream_set_read_function(stream, readMemory);
    else
        opj_stream_set_write_function(stream, writeMemory);
    opj_stream_set_skip_function(stream, skipMemory);
    opj_stream_set_seek_function(stream, seekMemory);
    return stream;
}

// The image coded by OpenJPEG with the given parameters, into memory; empty when it fails.
std::vector<uint8_t> encodeJ2kWith(const OG3PixelImage& image, opj_cparameters_t& parameters)
{
    std::vector<opj_image_cmptparm_t> components(size_t(image.bands));
    for (opj_image_cmptparm_t& c : components) {
        std::memset(&c, 0, sizeof c);
        c.dx = c.dy = 1;
        c.w = image.width;
        c.h = image.height;
        c.prec = 8;
        c.sgnd = 0;
    }
    opj_image_t* opjImage = opj_image_create(OPJ_UINT32(image.bands), components.data(),
                                             image.bands == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    opjImage->x1 = image.width;
    opjImage->y1 = image.height;
    const size_t count = size_t(image.width) * image.height;
    for (int b = 0; b < image.bands; ++b)
        for (size_t i = 0; i < count; ++i)
            opjImage->comps[b].data[i] = image.samples[i * size_t(image.bands) + size_t(b)];
    std::vector<uint8_t> bytes;
    MemoryStream m{&bytes};
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = memoryStream(m, false);
    const bool ok = opj_setup_encoder(codec, &parameters, opjImage) && opj_start_compress(codec, opjImage, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(opjImage);
    if (!ok)
        bytes.clear();
    return bytes;
}

// Lossless: reversible 5/3 and (for RGB) the reversible colour transform, one tile, the same
// levels and code-block size.
std::vector<uint8_t> encodeJ2k(const OG3PixelImage& image)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = kLevels + 1;
    parameters.cblockw_init = kBlockSize;
    parameters.cblockh_init = kBlockSize;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_mct = image.bands == 3 ? 1 : 0;
    return encodeJ2kWith(image, parameters);
}

// Decodes the codestream into OpenJPEG's image buffers; true when its pixels are the image's.
bool decodeJ2k(BenchImage& image, int threads, bool check)
{
    MemoryStream m{&image.j2k};
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = memoryStream(m, true);
    opj_image_t* out = nullptr;
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, threads) &&
              opj_read_header(stream, codec, &out) && opj_decode(codec, stream, out) &&
              opj_end_decompress(codec, stream);
    if (ok && check) {
        const OG3PixelImage& p = image.pixels;
        const size_t count = size_t(p.width) * p.height;
        ok = out->numcomps == uint32_t(p.bands);
        for (int b = 0; ok && b < p.bands; ++b)
            for (size_t i = 0; ok && i < count; ++i)
                ok = out->comps[b].data[i] == p.samples[i * size_t(p.bands) + size_t(b)];
    }
    opj_image_destroy(out);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

// --- Ours ----------------------------------------------------------------------------------

BenchImage makeBenchImage(const char* name, int bands, bool withJ2k)
{
    BenchImage image{name, makeLandscape(bands), temporaryPath(std::string(name) + ".ond"), {}};
    OG3WriteOptions options;
    options.levels = kLevels;
    options.blockSize = kBlockSize;
    const std::vector<uint8_t> bytes = writeOG3Container(image.pixels, options);
    std::ofstream(image.ondrilPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (withJ2k)
        image.j2k = encodeJ2k(image.pixels);
    return image;
}

BenchImage& rgbImage()
{
    static BenchImage image = makeBenchImage("rgb", 3, !smoke());
    return image;
}

BenchImage& greyImage()
{
    static BenchImage image = makeBenchImage("grey", 1, !smoke());
    return image;
}

// An open image, as a host holds it: the reader and its region decoder.
struct OpenImage {
    explicit OpenImage(const BenchImage& image)
        : reader(QVFileSpec(image.ondrilPath.c_str()), nullptr, 1), decoder(reader.createRegionDecoder()),
          bands(image.pixels.bands)
    {
    }
    // Decodes a rectangle of a level into an interleaved 8-bit buffer of the image's bands.
    void read(const ImageRect& region, int level, std::vector<uint8_t>& memory)
    {
        QVBench::decodeRegion(*decoder, region, level, bands, memory);
    }
    OndrilFileImageReader reader;
    std::unique_ptr<RegionDecoder> decoder;
    int bands;
};

ImageRect wholeImage()
{
    const int32_t side = int32_t(imageSide());
    return ImageRect(0, 0, 0, side - 1, side - 1, 0);
}

ImageRect window512()
{
    const int32_t at = int32_t(imageSide()) / 2 - 200;
    return ImageRect(at, at, 0, at + 511, at + 511, 0);
}

ImageRect level3()
{
    const int32_t side = int32_t((imageSide() + 7) / 8);
    return ImageRect(0, 0, 0, side - 1, side - 1, 0);
}

// Opens the file and decodes a rectangle of a level, as a host does for one read.
void openAndRead(const BenchImage& image, const ImageRect& region, int level, std::vector<uint8_t>& memory)
{
    OpenImage open(image);
    open.read(region, level, memory);
}

bool samePixels(const BenchImage& image, const std::vector<uint8_t>& memory)
{
    if (memory.size() != image.pixels.samples.size())
        return false;
    for (size_t i = 0; i < memory.size(); ++i)
        if (memory[i] != image.pixels.samples[i])
            return false;
    return true;
}

// --- The older generation --------------------------------------------------------------------

// The image coded lossy with the irreversible 9/7 transform and the colour transform, the same
// levels and code-block size, at about the given size in bytes.
std::vector<uint8_t> encodeJ2kLossy(const OG3PixelImage& image, size_t targetBytes)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = kLevels + 1;
    parameters.cblockw_init = parameters.cblockh_init = kBlockSize;
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = float(double(image.samples.size()) / double(targetBytes));
    parameters.irreversible = 1;
    parameters.tcp_mct = 1;
    return encodeJ2kWith(image, parameters);
}

// A rectangle of a level of the codestream (its decode area at the resolution reduction), on one
// thread, into an interleaved 8-bit RGB buffer as ours fills one.
bool decodeJ2kRegion(BenchImage& image, const ImageRect& region, int level, std::vector<uint8_t>& memory)
{
    MemoryStream m{&image.j2k};
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = OPJ_UINT32(level);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = memoryStream(m, true);
    opj_image_t* out = nullptr;
    const int32_t scale = 1 << level;
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 1) &&
              opj_read_header(stream, codec, &out) &&
              opj_set_decode_area(codec, out, region.x0 * scale, region.y0 * scale,
                                  std::min<int32_t>((region.x1 + 1) * scale, int32_t(image.pixels.width)),
                                  std::min<int32_t>((region.y1 + 1) * scale, int32_t(image.pixels.height))) &&
              opj_decode(codec, stream, out) && opj_end_decompress(codec, stream);
    if (ok) {
        const size_t count = size_t(out->comps[0].w) * out->comps[0].h;
        memory.resize(count * 3);
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                memory[i * 3 + size_t(c)] = uint8_t(std::clamp(out->comps[c].data[i], 0, 255));
    }
    opj_image_destroy(out);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

// The RGB pixels as an OG2 file (5 levels, blocks of 256 and chunks of 64, a step that keeps the
// pixels within about a grey level) and as a lossy codestream of about its size.
BenchImage& og2Image()
{
    static BenchImage image = [] {
        BenchImage b{"og2 rgb", rgbImage().pixels, temporaryPath("og2.ond"), {}};
        OG2WriteOptions options;
        options.levels = kLevels;
        options.step = 2.0f;
        options.blockWidth = options.blockHeight = 256;
        options.chunkWidth = options.chunkHeight = 64;
        const std::vector<uint8_t> bytes = writeOG2File(b.pixels, options);
        std::ofstream(b.ondrilPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!smoke())
            b.j2k = encodeJ2kLossy(b.pixels, bytes.size());
        return b;
    }();
    return image;
}

// Decodes with the worker pool at the given size (0: one thread per processor the process may use).
void runDecode(benchmark::State& state, const ImageRect& region, int level, BenchImage& image = rgbImage(),
               size_t threads = 0)
{
    WorkerPool& pool = WorkerPool::shared();
    const size_t poolSize = pool.size();
    pool.setSize(threads ? threads : usableProcessorCount());
    std::vector<uint8_t> memory;
    for (auto _ : state) {
        openAndRead(image, region, level, memory);
        benchmark::DoNotOptimize(memory.data());
    }
    pool.setSize(poolSize);
    state.counters["pixels/s"] = benchmark::Counter(double(region.width() * region.height()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_DecodeWholeImageOneThread(benchmark::State& state)
{
    runDecode(state, wholeImage(), 0, rgbImage(), 1);
}
BENCHMARK(BM_DecodeWholeImageOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeGreyWholeImageOneThread(benchmark::State& state)
{
    runDecode(state, wholeImage(), 0, greyImage(), 1);
}
BENCHMARK(BM_DecodeGreyWholeImageOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeWholeImage(benchmark::State& state)
{
    runDecode(state, wholeImage(), 0);
}
BENCHMARK(BM_DecodeWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeWindow512(benchmark::State& state)
{
    runDecode(state, window512(), 0);
}
BENCHMARK(BM_DecodeWindow512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeLevel3(benchmark::State& state)
{
    runDecode(state, level3(), 3);
}
BENCHMARK(BM_DecodeLevel3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OG2DecodeWholeImage(benchmark::State& state)
{
    runDecode(state, wholeImage(), 0, og2Image());
}
BENCHMARK(BM_OG2DecodeWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OG2DecodeWindow512(benchmark::State& state)
{
    runDecode(state, window512(), 0, og2Image());
}
BENCHMARK(BM_OG2DecodeWindow512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OG2DecodeLevel3(benchmark::State& state)
{
    runDecode(state, level3(), 3, og2Image());
}
BENCHMARK(BM_OG2DecodeLevel3)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The report ----------------------------------------------------------------------------

struct Timing {
    double wall;   // seconds
    double cpu;    // seconds of processor time, all threads of the process
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Timing timed(const std::function<void()>& f)
{
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processCpuSeconds() - cpu};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the functions one after the other, `runs` times over, and returns each one's median
// wall and processor times.
std::vector<Timing> interleavedMedians(int runs, const std::vector<std::function<void()>>& fs)
{
    std::vector<std::vector<double>> wall(fs.size()), cpu(fs.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < fs.size(); ++i) {
            const Timing t = timed(fs[i]);
            wall[i].push_back(t.wall);
            cpu[i].push_back(t.cpu);
        }
    }
    std::vector<Timing> out;
    for (size_t i = 0; i < fs.size(); ++i)
        out.push_back({median(wall[i]), median(cpu[i])});
    return out;
}

// Only the wall-clock medians.
std::vector<double> interleavedWallMedians(int runs, const std::vector<std::function<void()>>& fs)
{
    std::vector<double> out;
    for (const Timing& t : interleavedMedians(runs, fs))
        out.push_back(t.wall);
    return out;
}

// Heap in use, all arenas and mapped chunks together.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// A decoder's peak memory: the most heap in use above what was in use before, sampled every
// millisecond while f runs (the resident-set counters of this kind of machine lag too far).
double peakMegabytes(const std::function<void()>& f)
{
    const double before = heapBytes();
    std::atomic<bool> done{false};
    double peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, heapBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    f();
    done = true;
    sampler.join();
    return (std::max(peak, heapBytes()) - before) / (1024.0 * 1024.0);
}

void compareWithOpenJpeg(BenchImage& image, int cores)
{
    const OG3PixelImage& p = image.pixels;
    const double pixels = double(p.width) * p.height;
    std::vector<uint8_t> memory;
    openAndRead(image, wholeImage(), 0, memory);
    if (!samePixels(image, memory)) {
        std::printf("%s: our decode does not give the image's pixels\n", image.name);
        return;
    }
    if (image.j2k.empty() || !decodeJ2k(image, 1, true)) {
        std::printf("%s: OpenJPEG comparison skipped (its codec failed)\n", image.name);
        return;
    }
    WorkerPool& pool = WorkerPool::shared();
    const size_t poolSize = pool.size();
    pool.setSize(1);
    const std::vector<Timing> one = interleavedMedians(runCount(), {
        [&] { openAndRead(image, wholeImage(), 0, memory); },
        [&] { decodeJ2k(image, 1, false); },
    });
    // On a shared machine the processor time of a one-thread decode is the steadier measure.
    std::printf("%s %ux%u, whole image, one thread: ours %.3f s (%.1f Mpixel/s), OpenJPEG %.3f s (%.1f Mpixel/s); "
                "ratio ours/OpenJPEG %.2f (processor time: ours %.3f s, OpenJPEG %.3f s, ratio %.2f)\n",
                image.name, p.width, p.height, one[0].wall, pixels / one[0].wall / 1e6, one[1].wall,
                pixels / one[1].wall / 1e6, one[1].wall / one[0].wall, one[0].cpu, one[1].cpu, one[1].cpu / one[0].cpu);
    pool.setSize(size_t(cores));
    const std::vector<Timing> all = interleavedMedians(runCount(), {
        [&] { openAndRead(image, wholeImage(), 0, memory); },
        [&] { decodeJ2k(image, cores, false); },
    });
    std::printf("%s %ux%u, whole image, %d threads each: ours %.3f s (%.1f Mpixel/s), OpenJPEG %.3f s (%.1f "
                "Mpixel/s); ratio ours/OpenJPEG %.2f\n",
                image.name, p.width, p.height, cores, all[0].wall, pixels / all[0].wall / 1e6, all[1].wall,
                pixels / all[1].wall / 1e6, all[1].wall / all[0].wall);
    pool.setSize(1);
    const double oursPeak = peakMegabytes([&] {
        std::vector<uint8_t> output;
        openAndRead(image, wholeImage(), 0, output);
    });
    const double theirsPeak = peakMegabytes([&] { decodeJ2k(image, 1, false); });
    pool.setSize(size_t(cores));
    const double oursPeakAll = peakMegabytes([&] {
        std::vector<uint8_t> output;
        openAndRead(image, wholeImage(), 0, output);
    });
    const double theirsPeakAll = peakMegabytes([&] { decodeJ2k(image, cores, false); });
    std::printf("%s peak memory of one whole-image decode (output included): one thread: ours %.0f MB, OpenJPEG "
                "%.0f MB; %d threads each: ours %.0f MB, OpenJPEG %.0f MB\n",
                image.name, oursPeak, theirsPeak, cores, oursPeakAll, theirsPeakAll);
    pool.setSize(poolSize);
}

// Shares of the whole-image decode, one thread: the open alone, a 512 x 512 window at full
// resolution and the whole image at level 3, each on a freshly opened file (as one read of a
// host) and on an image already open (a host reading region after region).
void reportRegionShares(const BenchImage& image)
{
    WorkerPool& pool = WorkerPool::shared();
    const size_t poolSize = pool.size();
    pool.setSize(1);
    std::vector<uint8_t> memory;
    OpenImage open(image);
    const std::vector<double> t = interleavedWallMedians(smoke() ? 1 : 2 * runCount() + 1, {
        [&] { openAndRead(image, wholeImage(), 0, memory); },
        [&] { OpenImage(image).decoder.reset(); },
        [&] { openAndRead(image, window512(), 0, memory); },
        [&] { openAndRead(image, level3(), 3, memory); },
        [&] { open.read(window512(), 0, memory); },
        [&] { open.read(level3(), 3, memory); },
    });
    std::printf("%s, one thread: whole image %.1f ms; opening the file %.1f ms (%.2f%%)\n", image.name, t[0] * 1e3,
                t[1] * 1e3, 100 * t[1] / t[0]);
    std::printf("%s, 512x512 window at level 0: %.1f ms (%.2f%% of the whole image), %.1f ms (%.2f%%) on an open "
                "image\n",
                image.name, t[2] * 1e3, 100 * t[2] / t[0], t[4] * 1e3, 100 * t[4] / t[0]);
    std::printf("%s, whole image at level 3: %.1f ms (%.2f%%), %.1f ms (%.2f%%) on an open image\n", image.name,
                t[3] * 1e3, 100 * t[3] / t[0], t[5] * 1e3, 100 * t[5] / t[0]);
    pool.setSize(poolSize);
}

// The OG2 file beside OpenJPEG's lossy codestream of the same pixels: the whole image, the
// window and level 3, each on a freshly opened file, one thread each.
void compareOG2WithOpenJpeg()
{
    BenchImage& image = og2Image();
    if (image.j2k.empty()) {
        std::printf("OG2: OpenJPEG comparison skipped (its codec failed)\n");
        return;
    }
    std::ifstream file(image.ondrilPath, std::ios::binary | std::ios::ate);
    std::printf("OG2 file %lld bytes, OpenJPEG 9/7 codestream %zu bytes\n", static_cast<long long>(file.tellg()),
                image.j2k.size());
    const struct {
        const char* name;
        ImageRect region;
        int level;
    } cases[] = {{"whole image", wholeImage(), 0}, {"512x512 window", window512(), 0}, {"level 3", level3(), 3}};
    std::vector<uint8_t> memory;
    for (const auto& c : cases) {
        const std::vector<double> t = interleavedWallMedians(runCount(), {
            [&] { openAndRead(image, c.region, c.level, memory); },
            [&] { decodeJ2kRegion(image, c.region, c.level, memory); },
        });
        const double pixels = double(c.region.width()) * double(c.region.height());
        std::printf("OG2 %s, one thread: ours %.1f ms (%.1f Mpixel/s), OpenJPEG %.1f ms (%.1f Mpixel/s); ratio "
                    "ours/OpenJPEG %.2f\n",
                    c.name, t[0] * 1e3, pixels / t[0] / 1e6, t[1] * 1e3, pixels / t[1] / 1e6, t[1] / t[0]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // the report's lines as they come, also into a file
    registerColorConverterFactories();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rgbImage();   // written before any timing
    og2Image();
    benchmark::RunSpecifiedBenchmarks();
    const int cores = int(usableProcessorCount());
    std::printf("Machine: %d cores usable; medians of %d interleaved runs\n", cores, runCount());
    if (const char* v = std::getenv("QV_BENCH_NO_REPORT"); v && *v && *v != '0')
        return 0;   // the registered benchmarks alone (for a profiler)
    reportRegionShares(rgbImage());
    if (!smoke()) {
        compareWithOpenJpeg(rgbImage(), cores);
        compareWithOpenJpeg(greyImage(), cores);
        std::remove(greyImage().ondrilPath.c_str());
        compareOG2WithOpenJpeg();
    }
    benchmark::Shutdown();
    unregisterColorConverterFactories();
    std::remove(rgbImage().ondrilPath.c_str());
    std::remove(og2Image().ondrilPath.c_str());
    return 0;
}
