// The decoder object as a host drives it: Open over a stream source, then ReadRegion with a
// request taken from the front of the input (the rest is the file) into host memory with guard
// bytes on both sides. Requests whose memory would exceed 8 MB are not read.
#include "convert/ColorConverterFactories.h"
#include "decoder_shell/OndrilDecoder.h"
#include "decoder_shell/RegionRead.h"
#include "image/RequestToPixelProperties.h"
#include "support/QVUtilException.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/fuzz/FormatInput.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Quorvel;

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kMaxBuffer = size_t(8) << 20;

// The request fields the input gives, in the order they are taken.
struct RequestInput {
    int16_t x, y;
    uint16_t width, height;
    int8_t magnificationExponent;   // a power of two; 127 takes the next 8 bytes as the raw value
    QVFuzz::FormatInput format;
};

ImageRequest requestOf(QVFuzz::InputReader& input)
{
    const auto in = input.take<RequestInput>();
    ImageRequest r{};
    r.x = in.x;
    r.y = in.y;
    r.width = in.width % 700;
    r.height = in.height % 700;
    r.magnification = in.magnificationExponent == 127 ? input.take<double>()
                                                      : std::ldexp(1.0, in.magnificationExponent % 10);
    r.size = sizeof(ImageRequest);
    r.state = 1;
    in.format.applyTo(r.format);
    return r;
}

// The bytes the host gives for the request: what it describes, or a little when it describes
// nothing placeable (the read must then refuse it).
size_t hostBytes(const ImageRequest& r)
{
    try {
        PixelProperties properties;
        requestToPixelProperties(r, properties);
        return requestBufferBytes(r, properties, r.pixelWidth(), r.pixelHeight());
    } catch (const QVUtilException&) {
        return 16;
    }
}

std::vector<uint8_t> seedRequest(int16_t x, int16_t y, uint16_t w, uint16_t h, int8_t exponent, bool grey,
                                 int32_t padding)
{
    RequestInput in{};
    in.x = x;
    in.y = y;
    in.width = w;
    in.height = h;
    in.magnificationExponent = exponent;
    const int8_t bands = grey ? 1 : 3;
    in.format = QVFuzz::FormatInput::pixels(int8_t(grey ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB), bands, bands, w, padding);
    std::vector<uint8_t> bytes(sizeof in);
    std::memcpy(bytes.data(), &in, sizeof in);
    return bytes;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    int n = 0;
    std::vector<QVFuzz::NamedBytes> files = QVFuzz::og3SeedFiles();
    for (auto& named : QVFuzz::mosaicSeedFiles())
        files.push_back(std::move(named));
    files.emplace_back("grey-older-generation.og2", QVFuzz::seedOG2File(QVFuzz::seedPixels(21, 17, 1), 2));
    files.emplace_back("rgb-older-generation.og2", QVFuzz::seedOG2File(QVFuzz::seedPixels(18, 23, 3), 3));
    for (auto [name, file] : files) {
        const bool grey = name.find("grey") != std::string::npos;
        std::vector<uint8_t> bytes = n % 3 == 0   ? seedRequest(0, 0, 16, 12, 0, grey, 0)
                                     : n % 3 == 1 ? seedRequest(-4, 3, 30, 9, -1, !grey, 5)
                                                  : seedRequest(5, 5, 8, 8, 1, grey, 2);
        bytes.insert(bytes.end(), file.begin(), file.end());
        seeds.add(name, bytes);
        ++n;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (registerColorConverterFactories(), true);
    (void)registered;
    QVFuzz::InputReader input(data, size);
    ImageRequest request = requestOf(input);
    const size_t bytes = hostBytes(request);
    if (bytes > kMaxBuffer)
        return 0;

    IImageDecoder* decoder = nullptr;
    if (FAILED(createOndrilDecoder(nullptr, reinterpret_cast<void**>(&decoder))))
        std::abort();
    IImageDecoder* itf = nullptr;
    decoder->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&itf));
    decoder->Release();
    const std::vector<uint8_t> file(input.rest(), input.rest() + input.restSize());
    QVTest::HostContentSource* source = QVTest::HostContentSource::create("", &file);
    itf->SetSource(source);
    if (SUCCEEDED(itf->Open())) {
        ImageInfo info;
        itf->GetImageInfo(&info);
        std::vector<uint8_t> memory(bytes + 2 * kGuard, kGuardByte);
        request.pixelBuffer = memory.data() + kGuard;
        itf->ReadRegion(&request, 1, nullptr);
        for (size_t i = 0; i < kGuard; ++i)
            if (memory[i] != kGuardByte || memory[kGuard + bytes + i] != kGuardByte)
                std::abort();
    }
    itf->Release();
    source->Release();
    return 0;
}
