// Export speed against independent baselines, in one run: JPEG (quality 75) against
// libjpeg-turbo's cjpeg on the same pixels, TIFF against a plain write of the same bytes put in
// place as the export puts its file.
// QV_BENCH_SMOKE=1 uses a small image so the run takes a moment.
#include "tools/bench/BenchSupport.h"
#include "export/ExportDriver.h"
#include "platform/ReplacementFile.h"
#include "export/JpegImageWriter.h"
#include "export/TiffImageWriter.h"
#include "image/ColorConverterRegistry.h"
#include "image/ImageRequest.h"
#include "convert/ColorConverterFactories.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

// Side in pixels of the square test image: 256 under the smoke setting, else 4096, so the full
// image holds 4096 * 4096 * 3 = 50,331,648 bytes of RGB.
int imageSide()
{
    return QVBench::smoke() ? 256 : 4096;
}

// A photograph-like RGB image: smooth gradients with a little texture.
struct Fixture {
    // Fixed once at construction, so the pixels, the request and every benchmark see the same
    // side.
    int side = imageSide();
    std::vector<uint8_t> pixels;
    ImageRequest request{};
    std::string dir;

    Fixture()
    {
        // Tightly packed RGB, 3 bytes per pixel and side * 3 bytes per row with no padding, which
        // is what rowStride and rowAlignment 1 below describe.
        pixels.resize(static_cast<size_t>(side) * side * 3);
        uint32_t noise = 12345;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // A linear congruential step; only bits 16 to 19 are kept, so the texture t is
                // always in 0..15.
                noise = noise * 1103515245u + 12345u;
                uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * 3];
                int t = static_cast<int>((noise >> 16) & 15);
                // Each channel wraps with & 255: at x = side - 1 with side 4096, 4095 * 255 / 4096
                // = 254, and adding t = 15 gives 269, stored as 13, so a thin band at the right
                // edge wraps to dark.
                p[0] = static_cast<uint8_t>((x * 255 / side + t) & 255);
                p[1] = static_cast<uint8_t>((y * 255 / side + t) & 255);
                p[2] = static_cast<uint8_t>(((x + y) * 127 / side + t) & 255);
            }
        // The request tells exportImage that pixelBuffer holds side x side pixels of 3 interleaved
        // 8-bit bands at byte offsets 0, 1 and 2.
        request.width = side;
        request.height = side;
        request.magnification = 1.0;
        request.size = sizeof(ImageRequest);
        request.pixelBuffer = pixels.data();
        request.format.colorSpace = 0;
        request.format.colorBands = 3;
        request.format.bandsPerPixel = 3;
        request.format.sampleCode = 0;
        request.format.interleave = 0;
        request.format.rowAlignment = 1;
        request.format.rowStride = side * 3;
        for (int i = 0; i < 3; ++i)
            request.format.bandOffsets[i] = i;
        request.format.bitsPerSample = 8;
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; if it
        // fails, files go straight into /tmp.
        char pattern[] = "/tmp/qv_export_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
    }
    ~Fixture()
    {
        // Every file any benchmark may write is removed first, because rmdir only removes an empty
        // directory.
        for (const char* name : {"/out.jpg", "/out.tif", "/plain.raw", "/in.ppm", "/cjpeg.jpg"})
            std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }
    std::string file(const char* name) const { return dir + "/" + name; }
};

Fixture& fixture()
{
    // A function-local static, built on the first call and shared by all benchmarks; it is
    // destroyed after main returns, which removes the files.
    static Fixture f;
    return f;
}

// Seconds per iteration keyed by run name; RatioReporter fills it and printRatio reads it.
std::map<std::string, double> secondsPerRun;

void record(benchmark::State& state, const std::string& name)
{
    // Every benchmark counts the raw RGB input, iterations * side * side * 3 bytes, so their
    // throughputs compare like for like.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().pixels.size()));
    (void)name;
}

void BM_ExportJpeg(benchmark::State& state)
{
    Fixture& f = fixture();
    // Each iteration writes the same path, replacing the previous output.
    QVFileSpec path(f.file("out.jpg").c_str());
    for (auto _ : state) {
        // A new writer per iteration, so writer setup is part of the timed work.
        JpegImageWriter writer(path, 75, 0);
        exportImage(writer, f.request);
    }
    record(state, "jpeg");
}

void BM_Cjpeg(benchmark::State& state)
{
    Fixture& f = fixture();
    // command -v fails when cjpeg is not on the PATH; the run is then reported as an error instead
    // of timed.
    if (system("command -v cjpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("cjpeg is not installed (libjpeg-turbo-progs; scripts/bench.sh installs it)");
        return;
    }
    // The PPM is written once, before timing, so each timed iteration covers starting cjpeg,
    // reading the file and encoding it.
    std::string ppm = f.file("in.ppm");
    FILE* out = std::fopen(ppm.c_str(), "wb");
    // A binary P6 header (width, height, maximum 255), followed by exactly the fixture's packed
    // bytes.
    std::fprintf(out, "P6\n%d %d\n255\n", f.side, f.side);
    std::fwrite(f.pixels.data(), 1, f.pixels.size(), out);
    std::fclose(out);
    // Quality 75 matches the JpegImageWriter in BM_ExportJpeg.
    std::string command = "cjpeg -quality 75 -outfile " + f.file("cjpeg.jpg") + " " + ppm;
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("cjpeg failed");
    record(state, "cjpeg");
}

void BM_ExportTiff(benchmark::State& state)
{
    Fixture& f = fixture();
    QVFileSpec path(f.file("out.tif").c_str());
    for (auto _ : state) {
        TiffImageWriter writer(path);
        exportImage(writer, f.request);
    }
    record(state, "tiff");
}

// The same bytes written and put in place as an export puts its file (a temporary file made
// durable, renamed over the target, the folder made durable).
void BM_PlainWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string path = f.file("plain.raw");
    for (auto _ : state) {
        // A fresh ReplacementFile per iteration; a negative descriptor from create leaves left at
        // 0, skips the write loop and fails the close check below.
        ReplacementFile file(path);
        const int fd = file.create();
        const uint8_t* at = f.pixels.data();
        size_t left = fd >= 0 ? f.pixels.size() : 0;
        // write may take fewer bytes than asked, so the loop advances; a zero or negative return
        // stops it with left > 0, which is reported below.
        while (left > 0) {
            const ssize_t written = ::write(fd, at, left);
            if (written <= 0)
                break;
            at += written;
            left -= size_t(written);
        }
        const bool closed = fd >= 0 && ::close(fd) == 0;
        // Short-circuit order means commit is only tried after every byte was written and the
        // descriptor closed.
        if (!closed || left > 0 || !file.commit()) {
            state.SkipWithError("the plain file could not be put in place");
            return;
        }
    }
    record(state, "plain");
}

// Real time is used because cjpeg runs as a child process; the names then end in "/real_time",
// which main relies on.
BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Console output comes first; then each run without an error keeps real_accumulated_time /
    // iterations, e.g. 2.5 s over 10 iterations gives 0.25 s.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                secondsPerRun[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
};

// The target is the largest acceptable ratio: 0.32 s against 0.30 s gives 1.07x, met for a target
// of 1.1.
void printRatio(const char* what, const char* ours, const char* baseline, double target)
{
    auto a = secondsPerRun.find(ours);
    auto b = secondsPerRun.find(baseline);
    // A missing or skipped run leaves no entry, and a zero baseline would divide by zero, so both
    // print no ratio.
    if (a == secondsPerRun.end() || b == secondsPerRun.end() || b->second <= 0) {
        std::printf("%s: no ratio (%s or %s did not run)\n", what, ours, baseline);
        return;
    }
    double ratio = a->second / b->second;
    std::printf("%s: %.3f s / %.3f s = %.2fx (target %.1fx) %s\n", what, a->second, b->second, ratio, target,
                ratio <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    registerColorConverterFactories();
    // Initialize takes the benchmark flags out of argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    fixture(); // the image is made before any timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("image %dx%d RGB\n", fixture().side, fixture().side);
    // These names must match the BENCHMARK registrations plus the "/real_time" suffix that
    // UseRealTime adds.
    printRatio("JPEG export / cjpeg", "BM_ExportJpeg/real_time", "BM_Cjpeg/real_time", 1.1);
    printRatio("TIFF export / plain write", "BM_ExportTiff/real_time", "BM_PlainWrite/real_time", 1.5);
    benchmark::Shutdown();
    return 0;
}
