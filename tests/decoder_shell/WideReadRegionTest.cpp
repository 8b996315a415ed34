// A host reading OG3 and older-generation images into 16-bit and float memory through the
// registered decoder library: every colour space the pair converters reach from the image's,
// in pixel, line and band interleave with permuted offsets and spare samples. Each pixel must
// be what the library's converter makes of the file's pixel, the 8-bit result scaled where the
// two families agree, and nothing outside the samples the request describes may change.
#include "convert/ColorConverter.h"
#include "convert/ColorConverterFactories.h"
#include "convert/wide/WideConverterCreators.h"
#include "decoder_shell/com/QVInterfaces.h"
#include "image/ColorConverterRegistry.h"
#include "image/PixelProperties.h"
#include "tests/common/HostPixelMemory.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

// Pixels spread over the whole range of the sample width, different in every band.
OG3PixelImage pattern(uint32_t width, uint32_t height, int bands, int bits)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    const uint32_t top = (1u << bits) - 1;
    const uint32_t spread = bits == 8 ? 1 : 263;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                image.samples.push_back(int32_t((x * 37 + y * 101 + uint32_t(b) * 59 + (x * y * 13) % 29) * spread % (top + 1)));
    return image;
}

int32_t sampleCodeOf(int32_t sampleType)
{
    switch (sampleType) {
    case SAMPLE_TYPE_U16:
        return REQUEST_SAMPLE_UINT16;
    case SAMPLE_TYPE_F32:
        return REQUEST_SAMPLE_FLOAT32;
    default:
        return REQUEST_SAMPLE_UINT8;
    }
}

using Layout = HostLayout;

// A host's read of a width x height rectangle into memory of one layout.
struct WideRead : HostPixelMemory {
    ImageRequest request{};

    WideRead(int32_t x, int32_t y, int32_t width, int32_t height, double magnification, int32_t colorSpace,
             int32_t sampleType, int32_t bits, Layout layout, int32_t shift = 0, int32_t extraStride = 0)
        : HostPixelMemory(width, height, samplesPerColorSpace(colorSpace), bytesPerSampleType(sampleType), layout,
                          shift, extraStride)
    {
        request.size = sizeof(ImageRequest);
        request.state = 1;
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        request.magnification = magnification;
        ImageRequestFormat& f = request.format;
        f.colorSpace = colorSpace;
        f.colorBands = components;
        f.sampleCode = sampleCodeOf(sampleType);
        f.bitsPerSample = bits;
        f.rowAlignment = 1;
        f.interleave = interleave;
        f.bandsPerPixel = samplesPerPixel;
        for (int32_t i = 0; i < components; ++i)
            f.bandOffsets[i] = bandOffsets[i];
        f.rowStride = rowStride;
        request.pixelBuffer = pixels();
    }
};

// What the library's converter makes of one pixel of the file, in canonical order.
std::vector<double> converted(const PixelProperties& source, const std::vector<int32_t>& pixel, int32_t colorSpace,
                              int32_t sampleType, int32_t bits)
{
    PixelProperties destination(INTERLEAVE_PIXEL, colorSpace, sampleType);
    destination.setBitsPerSample(bits);
    std::unique_ptr<ColorConverter> converter(createColorConverter(destination, source));
    EXPECT_NE(converter, nullptr);
    if (!converter)
        return {};
    std::vector<uint8_t> in(pixel.size() * size_t(source.bytesPerSample()));
    for (size_t i = 0; i < pixel.size(); ++i) {
        const uint16_t v = uint16_t(pixel[i]);
        if (source.bytesPerSample() == 1)
            in[i] = uint8_t(v);
        else
            std::memcpy(&in[2 * i], &v, 2);
    }
    const int32_t bytes = destination.bytesPerSample();
    const int32_t n = destination.samplesPerPixel();
    std::vector<uint8_t> out(size_t(n * bytes));
    converter->setSource(in.data(), 1, 1, int32_t(in.size()), source);
    converter->setDestination(out.data(), 1, 1, int32_t(out.size()), destination);
    converter->convert();
    std::vector<double> values;
    for (int32_t i = 0; i < n; ++i) {
        if (bytes == 1) {
            values.push_back(out[size_t(i)]);
        } else if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, &out[size_t(2 * i)], 2);
            values.push_back(v);
        } else {
            float v;
            std::memcpy(&v, &out[size_t(4 * i)], 4);
            values.push_back(v);
        }
    }
    return values;
}

struct ImageCase {
    const char* name;
    int bands;
    int bits;
    int32_t colorSpace;
    std::vector<int32_t> outputs;  // colour spaces the converters reach from the image's
};

class WideReadRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The expected pixels come from this process's own copy of the converters.
        registerWideConverterCreators();
        registerColorConverterFactories();
    }
    void TearDown() override
    {
        if (decoder)
            decoder->Release();
        decoder = nullptr;
        unregisterColorConverterFactories();
        CoUninitialize();
    }

    HRESULT openImage(const OG3PixelImage& image, int bits)
    {
        OG3WriteOptions options;
        options.levels = 2;
        options.bitsPerSample = bits;
        return openFile(writeOG3Container(image, options));
    }

    HRESULT openFile(const std::vector<uint8_t>& bytes)
    {
        return openRegisteredDecoder(registry.folder() + "/wide.ond", bytes, decoder);
    }

    // Same colour space and grey to RGB, at every magnification, and where the request leaves
    // the image and the background fills. From 8-bit pixels, 16-bit memory holds the 8-bit
    // result times 256 and float memory of 8 bits the 8-bit result itself. An older-generation
    // decode is made in floats: float memory holds it on the 8-bit scale, 8-bit memory holds it
    // rounded and 16-bit memory holds it times 256 rounded, so the 8-bit result scaled to within
    // half an 8-bit step.
    void expectWideAgreesWithEightBit(int32_t width, int32_t height, const std::vector<int32_t>& spaces,
                                      bool floatDecode = false)
    {
        for (double magnification : {1.0, 0.5, 0.25, 2.0}) {
            for (int32_t space : spaces) {
                SCOPED_TRACE(testing::Message() << magnification << " space " << space);
                const int32_t w = int32_t(std::ceil(width * magnification)) + 3;
                const int32_t h = int32_t(std::ceil(height * magnification)) - 1;
                WideRead narrow(1, 0, w, h, magnification, space, SAMPLE_TYPE_U8, 8, Layout::Pixel);
                WideRead sixteen(1, 0, w, h, magnification, space, SAMPLE_TYPE_U16, 16, Layout::Band);
                WideRead floats(1, 0, w, h, magnification, space, SAMPLE_TYPE_F32, 8, Layout::PixelReversedWithSpare);
                ASSERT_EQ(decoder->ReadRegion(&narrow.request, 1, nullptr), S_OK);
                ASSERT_EQ(decoder->ReadRegion(&sixteen.request, 1, nullptr), S_OK);
                ASSERT_EQ(decoder->ReadRegion(&floats.request, 1, nullptr), S_OK);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        for (int32_t i = 0; i < narrow.components; ++i) {
                            const double n = narrow.sample(x, y, i), s = sixteen.sample(x, y, i);
                            const double f = floats.sample(x, y, i);
                            if (!floatDecode) {
                                ASSERT_EQ(s, 256 * n) << x << "," << y;
                                ASSERT_EQ(f, n) << x << "," << y;
                                continue;
                            }
                            ASSERT_NEAR(n, std::clamp(f, 0.0, 255.0), 0.5 + 1e-4) << x << "," << y;
                            ASSERT_NEAR(s, std::clamp(256 * f, 0.0, 65535.0), 0.5 + 1e-2) << x << "," << y;
                            ASSERT_LE(std::abs(s - 256 * n), n == 255 ? 256 : 128.5) << x << "," << y;
                        }
                sixteen.expectOnlySamplesWritten(w, h);
                floats.expectOnlySamplesWritten(w, h);
            }
        }
    }

    ScopedRegistry registry;
    IImageDecoder* decoder = nullptr;
};

const ImageCase IMAGES[] = {
    {"grey 8", 1, 8, COLOR_SPACE_GRAY, {COLOR_SPACE_GRAY, COLOR_SPACE_RGB}},
    {"rgb 8", 3, 8, COLOR_SPACE_RGB, {COLOR_SPACE_RGB, COLOR_SPACE_GRAY, COLOR_SPACE_CMYK, COLOR_SPACE_YIQ}},
    {"cmyk 8", 4, 8, COLOR_SPACE_CMYK, {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, COLOR_SPACE_RGBK, COLOR_SPACE_YIQK}},
    {"grey 16", 1, 16, COLOR_SPACE_GRAY, {COLOR_SPACE_GRAY, COLOR_SPACE_RGB}},
    {"rgb 16", 3, 16, COLOR_SPACE_RGB, {COLOR_SPACE_RGB, COLOR_SPACE_GRAY, COLOR_SPACE_CMYK, COLOR_SPACE_YIQ}},
    {"cmyk 16", 4, 16, COLOR_SPACE_CMYK, {COLOR_SPACE_CMYK, COLOR_SPACE_RGB, COLOR_SPACE_RGBK, COLOR_SPACE_YIQK}},
};

TEST_F(WideReadRegionTest, EveryColourSpaceAndLayoutIntoWideSamples)
{
    constexpr int32_t X = 3, Y = 2, W = 21, H = 11;
    for (const ImageCase& c : IMAGES) {
        SCOPED_TRACE(c.name);
        const OG3PixelImage image = pattern(30, 17, c.bands, c.bits);
        ASSERT_EQ(openImage(image, c.bits), S_OK);
        PixelProperties source(INTERLEAVE_PIXEL, c.colorSpace, c.bits == 8 ? SAMPLE_TYPE_U8 : SAMPLE_TYPE_U16);
        for (int32_t space : c.outputs) {
            for (Layout layout : {Layout::Pixel, Layout::PixelReversedWithSpare, Layout::Line, Layout::Band}) {
                // Float memory of the image's bits holds the sample values themselves.
                const struct {
                    int32_t type, bits;
                } kinds[] = {{SAMPLE_TYPE_U16, 16}, {SAMPLE_TYPE_U16, 12}, {SAMPLE_TYPE_F32, c.bits}, {SAMPLE_TYPE_F32, 0}};
                for (const auto& kind : kinds) {
                    SCOPED_TRACE(testing::Message() << "space " << space << " layout " << int(layout) << " type "
                                                    << kind.type << " bits " << kind.bits);
                    WideRead read(X, Y, W, H, 1.0, space, kind.type, kind.bits, layout);
                    ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
                    EXPECT_EQ(read.request.complete, 1);
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x) {
                            std::vector<int32_t> pixel;
                            for (int b = 0; b < c.bands; ++b)
                                pixel.push_back(image.at(uint32_t(Y + y), uint32_t(X + x), b));
                            const std::vector<double> expected = converted(source, pixel, space, kind.type, kind.bits);
                            for (int32_t i = 0; i < read.components; ++i)
                                ASSERT_EQ(read.sample(x, y, i), expected[size_t(i)]) << x << "," << y << " component " << i;
                        }
                    read.expectOnlySamplesWritten(W, H);
                }
            }
        }
    }
}

TEST_F(WideReadRegionTest, WideSamplesAgreeWithEightBitWhereTheFamiliesDo)
{
    ASSERT_EQ(openImage(pattern(26, 19, 1, 8), 8), S_OK);
    expectWideAgreesWithEightBit(26, 19, {COLOR_SPACE_GRAY, COLOR_SPACE_RGB});
}

// Older-generation files, grey and colour, of both version families, read through the same
// object into 16-bit and float memory: the 8-bit decode scaled, to within its rounding.
TEST_F(WideReadRegionTest, OlderGenerationFilesIntoWideSamples)
{
    const struct {
        const char* name;
        int bands;
        uint8_t version[3];
        bool dither;
        std::vector<int32_t> spaces;
    } cases[] = {
        {"grey", 1, {0, 7, 5}, false, {COLOR_SPACE_GRAY, COLOR_SPACE_RGB}},
        {"rgb", 3, {1, 0, 9}, false, {COLOR_SPACE_RGB}},
        {"rgb dithered", 3, {0, 7, 5}, true, {COLOR_SPACE_RGB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OG2WriteOptions options;
        options.levels = 2;
        options.blockWidth = options.blockHeight = 16;
        options.chunkWidth = options.chunkHeight = 8;
        std::copy(c.version, c.version + 3, options.version);
        options.dither = c.dither;
        ASSERT_EQ(openFile(writeOG2File(pattern(29, 21, c.bands, 8), options)), S_OK);
        expectWideAgreesWithEightBit(29, 21, c.spaces, true);
    }
}

// Host memory need not suit its samples: 16-bit and float samples from an odd address, rows an
// odd number of bytes apart. In every layout, inside the image and where the background fills
// the part outside it, such memory holds exactly the bytes that aligned memory holds, and
// nothing else in it changes.
TEST_F(WideReadRegionTest, MemoryOfAnyAlignmentHoldsWhatAlignedMemoryHolds)
{
    constexpr int32_t W = 21, H = 11;
    const struct {
        const char* name;
        int bands, bits;
        std::vector<int32_t> spaces;
    } images[] = {
        {"rgb 8", 3, 8, {COLOR_SPACE_RGB, COLOR_SPACE_CMYK}},
        {"grey 16", 1, 16, {COLOR_SPACE_GRAY, COLOR_SPACE_RGB}},
    };
    const struct {
        int32_t x, y;
    } places[] = {{3, 2}, {-4, 9}};
    const struct {
        int32_t shift, extraStride;
    } misalignments[] = {{1, 0}, {0, 1}, {3, 5}};
    for (const auto& image : images) {
        ASSERT_EQ(openImage(pattern(30, 17, image.bands, image.bits), image.bits), S_OK);
        for (int32_t space : image.spaces)
            for (const auto& place : places)
                for (Layout layout : {Layout::Pixel, Layout::PixelReversedWithSpare, Layout::Line, Layout::Band})
                    for (int32_t type : {SAMPLE_TYPE_U8, SAMPLE_TYPE_U16, SAMPLE_TYPE_F32}) {
                        const int32_t bits = type == SAMPLE_TYPE_U8 ? 8 : 16;
                        WideRead aligned(place.x, place.y, W, H, 1.0, space, type, bits, layout);
                        ASSERT_EQ(decoder->ReadRegion(&aligned.request, 1, nullptr), S_OK);
                        for (const auto& odd : misalignments) {
                            SCOPED_TRACE(testing::Message()
                                         << image.name << " space " << space << " at " << place.x << "," << place.y
                                         << " layout " << int(layout) << " type " << type << " shift " << odd.shift
                                         << " extra stride " << odd.extraStride);
                            WideRead read(place.x, place.y, W, H, 1.0, space, type, bits, layout, odd.shift,
                                          odd.extraStride);
                            ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
                            ASSERT_EQ(read.sampleBytes(W, H), aligned.sampleBytes(W, H));
                            read.expectOnlySamplesWritten(W, H);
                        }
                    }
    }
}

TEST_F(WideReadRegionTest, RequestsWithoutAConverterLeaveTheMemoryAlone)
{
    const OG3PixelImage image = pattern(16, 16, 3, 8);
    ASSERT_EQ(openImage(image, 8), S_OK);
    // No pair takes RGB to YIQK, whatever the samples.
    for (int32_t type : {SAMPLE_TYPE_U16, SAMPLE_TYPE_F32}) {
        WideRead read(0, 0, 8, 8, 1.0, COLOR_SPACE_YIQK, type, 16, Layout::Pixel);
        EXPECT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), E_FAIL);
        read.expectOnlySamplesWritten(0, 0);
    }
}

} // namespace
