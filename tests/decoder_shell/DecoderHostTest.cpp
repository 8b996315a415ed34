// A host's whole road through the decoder library with real Ondril files made by the test
// writer: registration into a registry of the test's own, CoCreateInstance, a file-name source
// and a stream source, Open, the image summary, regions at several magnifications into 8-bit
// memory of several layouts, metadata, and the georeference from the image and from a world
// file.
#include "decoder_shell/com/QVInterfaces.h"
#include "image/PixelProperties.h"
#include "support/MetadataValue.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"
#include "tools/writers/WaveletAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Fill byte for every Read buffer, so bytes the decoder never wrote, such as row padding, can be
// recognised afterwards.
constexpr uint8_t UNWRITTEN = 0x5A;

// Builds a deterministic test image whose samples vary by column, row and band, each masked into
// 0..255; for example x=2, y=1, band 1 gives 10 + 3 + 40 + (2 % 17) = 55.
OG3PixelImage picture(uint32_t width, uint32_t height, int bands)
{
    OG3PixelImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    image.samples.resize(size_t(width) * height * size_t(bands));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                image.samples[(size_t(y) * width + x) * size_t(bands) + size_t(b)] =
                    int32_t((x * 5 + y * 3 + uint32_t(b) * 40 + (x * y) % 17) & 255);
    return image;
}

// The grey image at a level: the low band of the forward transform, synthesised that far.
std::vector<int32_t> greyAtLevel(const OG3PixelImage& image, int levels, int level)
{
    const std::vector<SubbandPlane> subbands =
        analyse53(image.samples.data(), image.width, image.height, ptrdiff_t(image.width), levels);
    // The last argument is levels - level, so with 3 levels level 0 asks for 3 steps and level 2
    // for 1; the result is indexed as rows of the level's own width.
    return synthesiseReference(subbands, image.width, image.height, levels, levels - level);
}

// An output pixel layout: offsets gives, for each source band, the byte within the pixel it lands
// in, so BGR_OUT writes band 0 at byte 2.
struct Output {
    int32_t colorSpace;
    int32_t bands;
    std::vector<int32_t> offsets;
};

const Output RGB_OUT{COLOR_SPACE_RGB, 3, {0, 1, 2}};
const Output BGR_OUT{COLOR_SPACE_RGB, 3, {2, 1, 0}};
const Output GREY_OUT{COLOR_SPACE_GRAY, 1, {0}};

// A read of a rectangle at a magnification into padded 8-bit memory of the layout.
struct Read {
    ImageRequest request{};
    std::vector<uint8_t> memory;

    // Fills a request for 8-bit pixel-interleaved output; each row holds width pixels plus padding
    // bytes, so a 40-wide RGB read with padding 3 has a 123-byte stride, and the whole buffer
    // starts as UNWRITTEN.
    Read(double x, double y, int32_t width, int32_t height, double magnification, const Output& out, int32_t padding)
    {
        request.size = sizeof(ImageRequest);
        request.state = 1;
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        request.magnification = magnification;
        ImageRequestFormat& f = request.format;
        f.colorSpace = out.colorSpace;
        f.colorBands = out.bands;
        f.bandsPerPixel = out.bands;
        f.sampleCode = REQUEST_SAMPLE_UINT8;
        f.interleave = INTERLEAVE_PIXEL;
        f.rowAlignment = 1;
        f.bitsPerSample = 8;
        for (int32_t b = 0; b < out.bands; ++b)
            f.bandOffsets[b] = out.offsets[size_t(b)];
        f.rowStride = width * out.bands + padding;
        memory.assign(size_t(f.rowStride) * size_t(height), UNWRITTEN);
        request.pixelBuffer = memory.data();
    }
    // Address of pixel (x, y) inside the padded buffer, using the request's own stride and pixel
    // size.
    const uint8_t* pixel(int32_t x, int32_t y) const
    {
        return memory.data() + size_t(y) * size_t(request.format.rowStride) + size_t(x) * size_t(request.format.bandsPerPixel);
    }
};

class DecoderHostTest : public ::testing::Test {
protected:
    // Registers the built library into the test's own registry before COM starts, so
    // CoCreateInstance can find the Ondril class.
    void SetUp() override
    {
        ASSERT_EQ(runRegsvr(QV_REGSVR, QV_DECODER_LIBRARY), 0);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    // The decoder is released before COM shuts down, and every host stream object must be gone by
    // then.
    void TearDown() override
    {
        if (decoder)
            decoder->Release();
        decoder = nullptr;
        CoUninitialize();
        EXPECT_EQ(HostStreamObject::alive(), 0);
    }

    std::string writeImage(const std::string& name, const OG3PixelImage& image, const OG3WriteOptions& options)
    {
        return writeBytes(name, writeOG3Container(image, options));
    }

    // Files go into the scoped registry's folder, so world files written beside an image are found
    // by the decoder.
    std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = registry.folder() + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // A new decoder object opened over a file name, or over the file's bytes as a stream.
    HRESULT open(const std::string& path, bool asStream)
    {
        if (decoder)
            decoder->Release();
        decoder = nullptr;
        // Any earlier decoder was released above, so each call yields a fresh object with no state
        // left from a previous file.
        HRESULT hr = CoCreateInstance(CLSID_OndrilDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IImageDecoder,
                                      reinterpret_cast<void**>(&decoder));
        if (FAILED(hr))
            return hr;
        // The bytes are always read; the source gets either the path alone or the bytes alone,
        // depending on asStream.
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HostContentSource* source = HostContentSource::create(asStream ? "" : path, asStream ? &bytes : nullptr);
        decoder->SetSource(source);
        // The test gives up its own reference once the decoder has the source.
        source->Release();
        return decoder->Open();
    }

    ScopedRegistry registry;
    IImageDecoder* decoder = nullptr;
};

TEST_F(DecoderHostTest, ColourImageThroughFileAndStream)
{
    const OG3PixelImage image = picture(64, 48, 3);
    OG3WriteOptions options;
    options.levels = 3;
    const std::string path = writeImage("colour.ond", image, options);
    for (bool asStream : {false, true}) {
        SCOPED_TRACE(asStream ? "stream" : "file");
        ASSERT_EQ(open(path, asStream), S_OK);
        ImageInfo info{};
        ASSERT_EQ(decoder->GetImageInfo(&info), S_OK);
        EXPECT_EQ(info.size, 48u);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        EXPECT_EQ(info.colorSpace, COLOR_SPACE_RGB);
        EXPECT_EQ(info.bands, 3);
        EXPECT_EQ(info.bitsPerSample, 8);
        // Three levels allow reading down to 2^-3, that is 1/8 of full size.
        EXPECT_EQ(info.minMagnification, 1.0 / 8);

        // Full resolution: the writer's pixels, in each layout, rows padded.
        for (const Output* out : {&RGB_OUT, &BGR_OUT, &GREY_OUT}) {
            Read read(5, 7, 40, 30, 1.0, *out, 3);
            ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
            EXPECT_EQ(read.request.complete, 1);
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x) {
                    const uint8_t* p = read.pixel(x, y);
                    const uint32_t ix = uint32_t(5 + x), iy = uint32_t(7 + y);
                    if (out->bands == 1) {
                        // Grey output is checked against 0.1 of band 2, 0.6 of band 1 and 0.3 of
                        // band 0, within one grey step.
                        const double grey = 0.1 * image.at(iy, ix, 2) + 0.6 * image.at(iy, ix, 1) + 0.3 * image.at(iy, ix, 0);
                        ASSERT_NEAR(p[0], grey, 1.0) << x << "," << y;
                    } else {
                        for (int b = 0; b < 3; ++b)
                            ASSERT_EQ(p[out->offsets[size_t(b)]], image.at(iy, ix, b)) << x << "," << y << " band " << b;
                    }
                    // After the last pixel of each row the three padding bytes must still hold
                    // UNWRITTEN.
                    if (x == 39) {
                        for (int32_t pad = 0; pad < 3; ++pad)
                            ASSERT_EQ(p[out->bands + pad], UNWRITTEN);
                    }
                }
        }

        // Other magnifications: a part of the level reads as the same part of the whole level.
        for (double m : {0.5, 0.25, 2.0}) {
            SCOPED_TRACE(m);
            // Level sizes round up: at 0.5 the image is 32 by 24, at 0.25 it is 16 by 12, at 2.0
            // it is 128 by 96.
            const int32_t w = int32_t(std::ceil(64 * m)), h = int32_t(std::ceil(48 * m));
            Read whole(0, 0, w, h, m, RGB_OUT, 1);
            ASSERT_EQ(decoder->ReadRegion(&whole.request, 1, nullptr), S_OK);
            // At 0.5 this reads the part at (8, 8), 16 by 12, in BGR, and compares it with the
            // same place in the RGB whole through the 2 - b swap.
            const int32_t x0 = w / 4, y0 = h / 3, pw = w / 2, ph = h / 2;
            Read part(x0, y0, pw, ph, m, BGR_OUT, 2);
            ASSERT_EQ(decoder->ReadRegion(&part.request, 1, nullptr), S_OK);
            for (int32_t y = 0; y < ph; ++y)
                for (int32_t x = 0; x < pw; ++x)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(part.pixel(x, y)[2 - b], whole.pixel(x0 + x, y0 + y)[b]) << x << "," << y;
        }
    }
}

TEST_F(DecoderHostTest, GreyImageAtEachLevel)
{
    const OG3PixelImage image = picture(37, 29, 1);
    OG3WriteOptions options;
    options.levels = 3;
    const std::string path = writeImage("grey.ond", image, options);
    ASSERT_EQ(open(path, false), S_OK);
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        // Level 1 gives m = 0.5 and a 19 by 15 read, since 37 * 0.5 and 29 * 0.5 round up.
        const double m = std::ldexp(1.0, -level);
        const int32_t w = int32_t(std::ceil(37 * m)), h = int32_t(std::ceil(29 * m));
        const std::vector<int32_t> expected = greyAtLevel(image, 3, level);
        Read read(0, 0, w, h, m, GREY_OUT, 2);
        ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(read.pixel(x, y)[0], std::clamp(expected[size_t(y) * size_t(w) + size_t(x)], 0, 255))
                    << x << "," << y;
    }
}

// Older-generation files take the same road: any region at magnifications above and below 1,
// grey and colour, from a file name and from a stream.
TEST_F(DecoderHostTest, OlderGenerationImagesThroughFileAndStream)
{
    for (int bands : {1, 3}) {
        const OG3PixelImage image = picture(50, 38, bands);
        OG2WriteOptions options;
        options.levels = 3;
        options.step = 0.25f;
        options.blockWidth = options.blockHeight = 16;
        options.chunkWidth = options.chunkHeight = 8;
        const std::string path = writeBytes(bands == 1 ? "old-grey.ond" : "old-colour.ond", writeOG2File(image, options));
        const Output& out = bands == 1 ? GREY_OUT : RGB_OUT;
        for (bool asStream : {false, true}) {
            SCOPED_TRACE(testing::Message() << (asStream ? "stream " : "file ") << bands);
            ASSERT_EQ(open(path, asStream), S_OK);
            ImageInfo info{};
            ASSERT_EQ(decoder->GetImageInfo(&info), S_OK);
            EXPECT_EQ(info.width, 50);
            EXPECT_EQ(info.height, 38);
            EXPECT_EQ(info.colorSpace, bands == 1 ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB);

            // At full resolution older-generation pixels may differ from the written samples by up
            // to 3.
            Read read(3, 4, 40, 30, 1.0, out, 3);
            ASSERT_EQ(decoder->ReadRegion(&read.request, 1, nullptr), S_OK);
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    for (int b = 0; b < bands; ++b)
                        ASSERT_NEAR(read.pixel(x, y)[b], image.at(uint32_t(4 + y), uint32_t(3 + x), b), 3)
                            << x << "," << y << " band " << b;

            // Sizes again round up: at 0.125 the image reads as 7 by 5 and the part is (1, 1), 3
            // by 2; at 4.0 it is 200 by 152. Part and whole must match exactly.
            for (double m : {0.5, 0.125, 2.0, 4.0}) {
                SCOPED_TRACE(m);
                const int32_t w = int32_t(std::ceil(50 * m)), h = int32_t(std::ceil(38 * m));
                Read whole(0, 0, w, h, m, out, 1);
                ASSERT_EQ(decoder->ReadRegion(&whole.request, 1, nullptr), S_OK);
                const int32_t x0 = w / 4, y0 = h / 3, pw = w / 2, ph = h / 2;
                Read part(x0, y0, pw, ph, m, out, 2);
                ASSERT_EQ(decoder->ReadRegion(&part.request, 1, nullptr), S_OK);
                for (int32_t y = 0; y < ph; ++y)
                    for (int32_t x = 0; x < pw; ++x)
                        for (int b = 0; b < bands; ++b)
                            ASSERT_EQ(part.pixel(x, y)[b], whole.pixel(x0 + x, y0 + y)[b]) << x << "," << y;
            }
        }
    }
}

TEST_F(DecoderHostTest, MetadataAndGeoReference)
{
    const OG3PixelImage image = picture(16, 16, 1);
    OG3WriteOptions options;
    options.levels = 2;
    OG3GeoPlacement geo;
    geo.xOrigin = 1000;
    geo.yOrigin = 2000;
    geo.xResolution = 2;
    geo.yResolution = -2;
    geo.xEnd = 1030;
    geo.yEnd = 1970;
    options.geo = geo;
    options.metadataBlock =
        MetadataBlockWriter().texts("USER::TITLE", {1}, {"host test"}).numbers("USER::SCALE", METADATA_FLOAT64, {2}, {1.5, -3}).end().bytes();
    const std::string path = writeImage("placed.ond", image, options);

    // The run without the world file must come first, because once written the file stays in the
    // folder for the later open.
    for (bool withWorldFile : {false, true}) {
        SCOPED_TRACE(withWorldFile);
        if (withWorldFile)
            std::ofstream(registry.folder() + "/placed.onw") << "0.25\n0\n0\n-0.25\n10.5\n20.5\n";
        ASSERT_EQ(open(path, false), S_OK);
        IGeoReference* g = nullptr;
        ASSERT_EQ(decoder->QueryChained(IID_IGeoReference, reinterpret_cast<void**>(&g)), S_OK);
        GeoReference r{};
        ASSERT_EQ(g->GetGeoReference(&r), S_OK);
        // With the world file its origin and cell size replace the placement stored in the image.
        EXPECT_EQ(r.xOrigin, withWorldFile ? 10.5 : 1000);
        EXPECT_EQ(r.yOrigin, withWorldFile ? 20.5 : 2000);
        EXPECT_EQ(r.xResolution, withWorldFile ? 0.25 : 2);
        // The y resolution is expected positive in both cases, though the image was written with
        // -2 and the world file holds -0.25.
        EXPECT_EQ(r.yResolution, withWorldFile ? 0.25 : 2);
        g->Release();
    }

    IMetadataAccess* meta = nullptr;
    ASSERT_EQ(decoder->QueryChained(IID_IMetadataAccess, reinterpret_cast<void**>(&meta)), S_OK);
    MetadataValueInfo v{};
    // Seek selects a key; values are then read from it, the first through GetFirstValue and a
    // later one by index.
    ASSERT_EQ(meta->Seek("USER::TITLE"), S_OK);
    ASSERT_EQ(meta->GetFirstValue(&v), S_OK);
    EXPECT_EQ(v.type, METADATA_STRING);
    EXPECT_STREQ(v.value.text, "host test");
    ASSERT_EQ(meta->Seek("USER::SCALE"), S_OK);
    ASSERT_EQ(meta->GetValueAt(&v, 1), S_OK);
    double d = 0;
    // The float64 is copied out of the payload bytes rather than read through a cast pointer.
    std::memcpy(&d, v.value.payload, sizeof d);
    EXPECT_EQ(d, -3.0);
    meta->Release();
}

// A mosaic of three tiles, overlapping and leaving gaps, opens as one image: any rectangle at
// any magnification holds each tile read alone through the library, pasted in place in list
// order (a tile's zero pixels are no paint), over the first tile's no-data pixel.
TEST_F(DecoderHostTest, MosaicReadsAsItsTilesPutInPlace)
{
    struct Tile {
        uint32_t width, height;
        int32_t column, row;
    };
    // Tile 0 and tile 1 sit side by side; tile 2 overlaps both and starts at row 24, so the mosaic
    // is 40 + 36 = 76 wide and 24 + 20 = 44 high.
    const Tile tiles[] = {{40, 32, 0, 0}, {36, 32, 40, 0}, {30, 20, 25, 24}};
    const uint8_t noData[3] = {9, 8, 7};
    std::vector<OG3MosaicTile> written;
    std::vector<std::string> alone;
    for (size_t i = 0; i < 3; ++i) {
        const Tile& t = tiles[i];
        OG3MosaicTile tile;
        tile.image = picture(t.width, t.height, 3);
        for (int32_t& v : tile.image.samples)
            v = (v + int32_t(i) * 50) & 255;
        tile.options.levels = 3;
        // All tiles share the origin (300, 700) and cell size 2, placed by grid column and row.
        tile.geo = placeInGrid(300.0, 700.0, 2.0, 2.0, t.column, t.row, t.width, t.height);
        if (i == 0)
            tile.noData = OG3ValueArray{5, {noData[0], noData[1], noData[2]}};
        // Each tile is also written alone, to give the expected pixels at any level.
        alone.push_back(writeImage("tile" + std::to_string(i) + ".ond", tile.image, tile.options));
        written.push_back(tile);
    }
    const std::vector<uint8_t> bytes = writeOG3Mosaic(written);
    const std::string path = registry.folder() + "/mosaic.ond";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const int32_t width = 76, height = 44;

    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        const double m = std::ldexp(1.0, -level);
        const int32_t w = int32_t(std::ceil(width * m)), h = int32_t(std::ceil(height * m));
        std::vector<uint8_t> expected;
        // The expected picture starts as the first tile's no-data pixel everywhere, covering the
        // gaps.
        for (int32_t i = 0; i < w * h; ++i)
            expected.insert(expected.end(), noData, noData + 3);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(open(alone[i], false), S_OK);
            const int32_t tw = int32_t(std::ceil(tiles[i].width * m)), th = int32_t(std::ceil(tiles[i].height * m));
            Read tile(0, 0, tw, th, m, RGB_OUT, 0);
            ASSERT_EQ(decoder->ReadRegion(&tile.request, 1, nullptr), S_OK);
            // Tiles are pasted at their column and row scaled and rounded up, and clipped to the
            // mosaic; at level 3 (m = 0.125) the mosaic is 10 by 6 and tile 2 lands at (4, 3).
            const int32_t ox = int32_t(std::ceil(tiles[i].column * m)), oy = int32_t(std::ceil(tiles[i].row * m));
            for (int32_t y = 0; y < th && oy + y < h; ++y)
                for (int32_t x = 0; x < tw && ox + x < w; ++x) {
                    const uint8_t* p = tile.pixel(x, y);
                    const uint8_t* skip = i == 0 ? noData : nullptr;
                    // For tile 0 a pixel equal to its no-data value is not painted; for the others
                    // an all-zero pixel is not painted.
                    const bool skipped = skip ? std::equal(p, p + 3, skip) : (p[0] | p[1] | p[2]) == 0;
                    if (!skipped)
                        std::copy(p, p + 3, expected.begin() + (size_t(oy + y) * size_t(w) + size_t(ox + x)) * 3);
                }
        }
        for (bool asStream : {false, true}) {
            SCOPED_TRACE(asStream ? "stream" : "file");
            ASSERT_EQ(open(path, asStream), S_OK);
            ImageInfo info{};
            ASSERT_EQ(decoder->GetImageInfo(&info), S_OK);
            EXPECT_EQ(info.width, width);
            EXPECT_EQ(info.height, height);
            EXPECT_EQ(info.bands, 3);
            IGeoReference* g = nullptr;
            ASSERT_EQ(decoder->QueryChained(IID_IGeoReference, reinterpret_cast<void**>(&g)), S_OK);
            GeoReference r{};
            ASSERT_EQ(g->GetGeoReference(&r), S_OK);
            EXPECT_EQ(r.xOrigin, 300.0);
            EXPECT_EQ(r.yOrigin, 700.0);
            EXPECT_EQ(r.xResolution, 2.0);
            g->Release();
            // The read leaves out the last column and runs to the bottom; at level 0 it starts at
            // (15, 11) and is 60 by 33.
            const int32_t x0 = w / 5, y0 = h / 4, pw = w - x0 - 1, ph = h - y0;
            Read part(x0, y0, pw, ph, m, BGR_OUT, 2);
            ASSERT_EQ(decoder->ReadRegion(&part.request, 1, nullptr), S_OK);
            for (int32_t y = 0; y < ph; ++y)
                for (int32_t x = 0; x < pw; ++x)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(part.pixel(x, y)[2 - b], expected[(size_t(y0 + y) * size_t(w) + size_t(x0 + x)) * 3 + size_t(b)])
                            << x0 + x << "," << y0 + y << " band " << b;
        }
    }
}

} // namespace
