// The export plug-ins writing a host description taken from the input (the rest is the host's
// pixels, repeated to fill the memory the description states) to BMP, JPEG, TIFF and JPEG in
// memory. After every export the folder holds the finished file or, on failure, nothing.
// Descriptions stating more than 1 MB of host memory are not exported.
#include "export/ExportPlugins.h"
#include "export/PluginExports.h"
#include "image/ImageRequest.h"
#include "image/PixelProperties.h"
#include "tools/fuzz/FormatInput.h"
#include "tools/fuzz/FuzzTarget.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace Quorvel;

namespace {

constexpr int64_t kMaxHostBytes = int64_t(1) << 20;

struct DescriptionInput {
    uint8_t format;                 // BMP, JPEG, TIFF, JPEG in memory
    uint16_t width, height;         // 0xFFFF takes a raw double from the rest
    QVFuzz::FormatInput pixels;
};

double sizeOf(uint16_t value, QVFuzz::InputReader& input)
{
    return value == 0xFFFF ? input.take<double>() : double(value % 400);
}

std::vector<uint8_t> seedOf(uint8_t format, uint16_t width, uint16_t height, int8_t colorSpace, int8_t bands,
                            int8_t samples, int32_t padding)
{
    DescriptionInput in{};
    in.format = format;
    in.width = width;
    in.height = height;
    in.pixels = QVFuzz::FormatInput::pixels(colorSpace, bands, samples, width, padding, bands == 3 && samples == 3);
    std::vector<uint8_t> bytes(sizeof in);
    std::memcpy(bytes.data(), &in, sizeof in);
    for (int i = 0; i < 97; ++i)
        bytes.push_back(uint8_t(i * 37));
    return bytes;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    seeds.add("bmp-rgb", seedOf(0, 5, 3, COLOR_SPACE_RGB, 3, 3, 1));
    seeds.add("bmp-grey", seedOf(0, 7, 4, COLOR_SPACE_GRAY, 1, 1, 0));
    seeds.add("jpeg-rgb", seedOf(1, 17, 9, COLOR_SPACE_RGB, 3, 4, 0));
    seeds.add("tiff-cmyk", seedOf(2, 6, 6, COLOR_SPACE_CMYK, 4, 4, 2));
    seeds.add("tiff-grey", seedOf(2, 9, 2, COLOR_SPACE_GRAY, 1, 2, 0));
    seeds.add("memory-grey", seedOf(3, 8, 8, COLOR_SPACE_GRAY, 1, 1, 3));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("qv-exportfuzz-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() { std::filesystem::remove_all(path); }
    } folder;

    QVFuzz::InputReader input(data, size);
    const auto in = input.take<DescriptionInput>();
    ImageRequest request{};
    request.width = sizeOf(in.width, input);
    request.height = sizeOf(in.height, input);
    request.magnification = 1.0;
    request.size = sizeof(ImageRequest);
    in.pixels.applyTo(request.format);
    const ImageRequestFormat& f = request.format;

    // The memory the description states: its rows of the stated stride.
    const double rows = request.height >= 1 && request.height < 1e6 ? request.height : 1;
    const int64_t stated = f.rowStride > 0 ? int64_t(f.rowStride) * int64_t(rows) : 16;
    if (stated > kMaxHostBytes)
        return 0;
    std::vector<uint8_t> pixels(size_t(stated) + 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = input.restSize() ? input.rest()[i % input.restSize()] : uint8_t(i);
    request.pixelBuffer = pixels.data();

    const char* names[] = {"out.bmp", "out.jpg", "out.tif"};
    const ExportFormat formats[] = {ExportFormat::BMP, ExportFormat::JPEG, ExportFormat::TIFF};
    const int which = in.format % 4;
    if (which == 3) {
        unsigned char* bytes = nullptr;
        uint32_t length = 0;
        if (SUCCEEDED(exportJpegToMemory(&request, &bytes, &length)))
            std::free(bytes);
        return 0;
    }
    const std::filesystem::path target = folder.path / names[which];
    const HRESULT result = exportToFile(formats[which], target.c_str(), &request);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        (void)entry;
        ++files;
    }
    if (files != (SUCCEEDED(result) ? 1u : 0u))
        std::abort();   // a failed export left a file, or a finished one is missing
    std::filesystem::remove(target);
    return 0;
}
