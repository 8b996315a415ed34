/*
 * Tests ImageRequest, the record a host fills to ask for pixels. initImageRequest derives the
 * format from ImageInfo and from whether the output is for display. The setters keep colour space,
 * sample type, bits, samples per pixel, interleave, row stride and band offsets consistent with
 * one another. Validation compares a request with the default format and with the ImageInfo flags
 * that say what may differ. requestFor fills the record with 0xA5 first, so every field the tests
 * read must have been set by initialisation.
 */
#include "image/ImageRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "image/PixelProperties.h"

namespace Quorvel {
namespace {

// Describes an image the way a decoder reports it, with the band count taken from the colour
// space.
ImageInfo infoOf(int32_t colorSpace, int32_t bits, int32_t width = 100, int32_t height = 50,
                 uint32_t flags = ONDRIL_IMAGE_INFO_FLAGS)
{
    ImageInfo info;
    info.size = 48;
    info.flags = flags;
    info.width = width;
    info.height = height;
    info.colorSpace = colorSpace;
    info.bands = samplesPerColorSpace(colorSpace);
    info.bitsPerSample = bits;
    return info;
}

ImageRequest requestFor(const ImageInfo& info, bool display, double width = 100, double height = 50)
{
    ImageRequest request;
    std::memset(&request, 0xA5, sizeof request);  // hosts hand over whatever their memory held
    initImageRequest(request, ViewState{{0, 0, width, height}, 1.0}, info, display);
    return request;
}

// Copies the first n band offsets.
std::vector<int32_t> offsets(const ImageRequest& r, int n)
{
    return std::vector<int32_t>(r.format.bandOffsets, r.format.bandOffsets + n);
}

TEST(ImageRequestTest, InitFromInfo)
{
    // Display output is three bands, four-byte aligned, in band order 2, 1, 0. The stride is width
    // times samples times bytes, rounded up to the alignment: 101 * 3 = 303 becomes 304, and CMYK
    // for display at width 10 gives 30, rounded up to 32.
    const struct {
        const char* name;
        int32_t space, bits;
        bool display;
        double width;
        int32_t expectSpace, bands, perPixel, code, alignment, stride;
        std::vector<int32_t> offsets;
    } cases[] = {
        {"rgb", COLOR_SPACE_RGB, 8, false, 100, 0, 3, 3, 0, 1, 300, {0, 1, 2}},
        {"rgb display", COLOR_SPACE_RGB, 8, true, 100, 0, 3, 3, 0, 4, 300, {2, 1, 0}},
        {"rgb display odd", COLOR_SPACE_RGB, 8, true, 101, 0, 3, 3, 0, 4, 304, {2, 1, 0}},
        {"grey 12 bit", COLOR_SPACE_GRAY, 12, false, 100, 3, 1, 1, 2, 1, 200, {0, 1}},
        {"grey display", COLOR_SPACE_GRAY, 12, true, 100, 3, 1, 1, 0, 4, 100, {0, 1}},
        {"cmyk display", COLOR_SPACE_CMYK, 8, true, 10, 0, 3, 3, 0, 4, 32, {2, 1, 0}},
        {"yiqk", COLOR_SPACE_YIQK, 16, false, 10, 11, 4, 4, 2, 1, 80, {0, 1, 2, 3}},
        {"float", COLOR_SPACE_RGB, 32, false, 10, 0, 3, 3, 10, 1, 120, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const ImageRequest r = requestFor(infoOf(c.space, c.bits), c.display, c.width);
        EXPECT_EQ(r.format.colorSpace, c.expectSpace) << c.name;
        EXPECT_EQ(r.format.colorBands, c.bands) << c.name;
        EXPECT_EQ(r.format.bandsPerPixel, c.perPixel) << c.name;
        EXPECT_EQ(r.format.sampleCode, c.code) << c.name;
        EXPECT_EQ(r.format.interleave, INTERLEAVE_PIXEL) << c.name;
        EXPECT_EQ(r.format.rowAlignment, c.alignment) << c.name;
        EXPECT_EQ(r.format.rowStride, c.stride) << c.name;
        EXPECT_EQ(offsets(r, int(c.offsets.size())), c.offsets) << c.name;
        // The last offset is initialised too, to its index 255, replacing the 0xA5 fill.
        EXPECT_EQ(r.format.bandOffsets[255], 255) << c.name;
        EXPECT_EQ(r.state, 1) << c.name;
        EXPECT_EQ(r.complete, 0) << c.name;
        EXPECT_EQ(r.size, sizeof(ImageRequest)) << c.name;
        EXPECT_EQ(r.reserved, 0u) << c.name;
        EXPECT_EQ(r.pixelBuffer, nullptr) << c.name;
    }
}

TEST(ImageRequestTest, InterleaveLaysOutStridesAndOffsets)
{
    // Line interleave puts the bands one after another in each row: at 2 bytes and 100 wide, the
    // offsets are 0, 100 and 200 and the stride is 600 bytes. Band interleave stacks planes 100 *
    // 50 = 5000 apart with a 200-byte stride. An unknown interleave leaves the stride at 0.
    const struct {
        const char* name;
        int32_t space, code, interleave;
        int32_t perPixel, alignment, stride;
        std::vector<int32_t> offsets;
    } cases[] = {
        {"line", COLOR_SPACE_RGB, REQUEST_SAMPLE_UINT16, INTERLEAVE_LINE, 1, 1, 600, {0, 100, 200}},
        {"band", COLOR_SPACE_RGB, REQUEST_SAMPLE_UINT16, INTERLEAVE_BAND, 1, 1, 200, {0, 5000, 10000}},
        {"band float", COLOR_SPACE_CMYK, REQUEST_SAMPLE_FLOAT32, INTERLEAVE_BAND, 1, 1, 400, {0, 5000, 10000, 15000}},
        {"grey refuses", COLOR_SPACE_GRAY, REQUEST_SAMPLE_UINT8, INTERLEAVE_LINE, 1, 1, 100, {0}},
        {"unknown", COLOR_SPACE_RGB, REQUEST_SAMPLE_UINT8, 7, 3, 1, 0, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        ImageRequest r = requestFor(infoOf(c.space, 8), false);
        r.setSampleType(c.code);
        r.setInterleave(c.interleave);
        EXPECT_EQ(r.format.bandsPerPixel, c.perPixel) << c.name;
        EXPECT_EQ(r.format.rowAlignment, c.alignment) << c.name;
        EXPECT_EQ(r.format.rowStride, c.stride) << c.name;
        EXPECT_EQ(offsets(r, int(c.offsets.size())), c.offsets) << c.name;
    }

    // Back to pixel interleave: at least one sample per component again.
    ImageRequest r = requestFor(infoOf(COLOR_SPACE_RGB, 8), true);
    r.setInterleave(INTERLEAVE_LINE);
    r.setInterleave(INTERLEAVE_PIXEL);
    EXPECT_EQ(r.format.bandsPerPixel, 3);
    EXPECT_EQ(r.format.rowStride, 300);
    EXPECT_EQ(offsets(r, 3), (std::vector<int32_t>{0, 1, 2}));
}

TEST(ImageRequestTest, SettersRefuseWhatTheLayoutCannotHold)
{
    ImageRequest r = requestFor(infoOf(COLOR_SPACE_RGB, 8), false);
    r.setBitsPerSample(12);  // above the 8-bit cap
    EXPECT_EQ(r.format.bitsPerSample, 8);
    r.setSampleType(REQUEST_SAMPLE_UINT16);
    r.setBitsPerSample(12);
    EXPECT_EQ(r.format.bitsPerSample, 12);
    r.setSampleType(REQUEST_SAMPLE_UINT8);  // lowers the bits to the cap
    EXPECT_EQ(r.format.bitsPerSample, 8);

    r.setSamplesPerPixel(2);  // fewer than the components
    EXPECT_EQ(r.format.bandsPerPixel, 3);
    // Four one-byte samples per pixel make 400 bytes for a 100-pixel row.
    r.setSamplesPerPixel(4);
    EXPECT_EQ(r.format.bandsPerPixel, 4);
    EXPECT_EQ(r.format.rowStride, 400);

    // Grey drops to one band and one sample per pixel.
    r.setColorSpace(COLOR_SPACE_GRAY);
    EXPECT_EQ(r.format.colorBands, 1);
    EXPECT_EQ(r.format.bandsPerPixel, 1);
    EXPECT_EQ(r.format.rowStride, 100);
    r.setBandOffsets(2, 1, 0);  // grey has no three offsets
    EXPECT_EQ(r.format.bandOffsets[0], 0);

    r.setColorSpace(COLOR_SPACE_CMYK);
    r.setInterleave(INTERLEAVE_BAND);
    // Band offsets are whole planes of 5000, so the order 3, 2, 1, 0 gives 15000 down to 0.
    r.setBandOffsets4(3, 2, 1, 0);
    EXPECT_EQ(offsets(r, 4), (std::vector<int32_t>{15000, 10000, 5000, 0}));
}

TEST(ImageRequestTest, HostileGeometryAndAlignmentStayDefined)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 101 * 3 = 303 aligned to 8 gives 304. Negative, NaN and huge widths give stride 0, as does
    // 8e8 * 3 = 2.4e9, which passes 2^31 - 1.
    const struct {
        double width, height;
        int32_t alignment;
        int32_t stride;
    } cases[] = {
        {100, 50, 0, 300},     // an alignment of 0 aligns nothing instead of dividing by zero
        {100, 50, -4, 300},
        {101, 50, 8, 304},
        {-5, 50, 4, 0},
        {nan, 50, 4, 0},
        {1e300, 50, 4, 0},     // no 32-bit stride holds the row
        {8e8, 1, 1, 0},
    };
    for (const auto& c : cases) {
        ImageRequest r = requestFor(infoOf(COLOR_SPACE_RGB, 8), false, c.width, c.height);
        r.format.rowAlignment = c.alignment;
        r.computeRowStride();
        EXPECT_EQ(r.format.rowStride, c.stride) << c.width << " align " << c.alignment;
    }
    ImageRequest band = requestFor(infoOf(COLOR_SPACE_RGB, 8), false, 60000, 60000);
    band.setInterleave(INTERLEAVE_BAND);
    // 60000 * 60000 = 3.6e9 samples per plane is past the int32 range, so the offset stops at its
    // maximum.
    EXPECT_EQ(band.format.bandOffsets[1], std::numeric_limits<int32_t>::max());
    band.format.colorBands = 100000;  // more bands than the record has offsets
    band.computeDefaultBandOffsets();
    // The call must return with the rest of the format, here bitsPerSample, unchanged.
    EXPECT_EQ(band.format.bitsPerSample, 8);
}

TEST(ImageRequestTest, ValidationReconcilesAgainstTheDefaultFormat)
{
    // This decoder allows only the view rectangle and magnification to change, so any difference
    // in format is refused.
    const ImageInfo strict = infoOf(COLOR_SPACE_RGB, 8, 100, 50, IMAGE_INFO_VIEW_RECT | IMAGE_INFO_MAGNIFICATION);
    const ImageRequest base = requestFor(strict, false);
    const ImageRequestFormat format = base.format;
    uint8_t pixels[4];

    ImageRequest same = base;
    // Even a request that matches the format fails until it has a pixel buffer.
    EXPECT_EQ(validateImageRequest(same, format, strict), QV_E_NO_PIXEL_BUFFER);
    same.pixelBuffer = pixels;
    EXPECT_EQ(validateImageRequest(same, format, strict), S_OK);

    ImageRequest withBuffer = base;
    withBuffer.pixelBuffer = pixels;
    withBuffer.setColorSpace(COLOR_SPACE_CMYK);
    const ImageRequest before = withBuffer;
    // A changed colour space is reported as adjusted, yet validate leaves the request's format as
    // it was.
    EXPECT_EQ(validateImageRequest(withBuffer, format, strict), QV_E_REQUEST_ADJUSTED);
    EXPECT_EQ(std::memcmp(&before.format, &withBuffer.format, sizeof before.format), 0);

    ImageRequest probe = base;
    probe.setColorSpace(COLOR_SPACE_CMYK);
    probe.setSampleType(REQUEST_SAMPLE_UINT16);
    probe.setInterleave(INTERLEAVE_LINE);
    // reconcile returns a flag for every field that differs and resets each field to the default
    // format, along with the stride and offsets derived from them.
    EXPECT_EQ(reconcileImageRequest(probe, format, strict),
              uint32_t(IMAGE_INFO_ANY_COLOR_SPACE | IMAGE_INFO_ANY_BANDS_PER_PIXEL | IMAGE_INFO_ANY_SAMPLE_TYPE |
                       IMAGE_INFO_ANY_INTERLEAVE | IMAGE_INFO_ANY_BAND_OFFSETS));
    EXPECT_EQ(probe.format.colorSpace, COLOR_SPACE_RGB);
    EXPECT_EQ(probe.format.colorBands, 3);
    EXPECT_EQ(probe.format.sampleCode, REQUEST_SAMPLE_UINT8);
    EXPECT_EQ(probe.format.interleave, INTERLEAVE_PIXEL);
    EXPECT_EQ(probe.format.rowStride, 300);
    EXPECT_EQ(offsets(probe, 3), (std::vector<int32_t>{0, 1, 2}));

    // A decoder that accepts anything changes nothing.
    const ImageInfo open = infoOf(COLOR_SPACE_RGB, 8);
    ImageRequest free = base;
    free.setInterleave(INTERLEAVE_BAND);
    EXPECT_EQ(reconcileImageRequest(free, format, open), 0u);
    EXPECT_EQ(free.format.interleave, INTERLEAVE_BAND);
}

TEST(ImageRequestTest, SampleCodesAndColourSpaceCodes)
{
    // Bytes per sample code: 0 and 1 take one byte, 2 and 3 take two, 10 takes four, and any other
    // code gives 0.
    const int32_t bytes[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {10, 4}, {4, 0}, {11, 0}, {-1, 0}};
    for (const auto& b : bytes)
        EXPECT_EQ(requestSampleBytes(b[0]), b[1]) << b[0];
    // Colour space codes map to themselves, except 1, 5 and -1, which give -1.
    const int32_t spaces[][2] = {{0, 0}, {1, -1}, {2, 2}, {3, 3}, {4, 4}, {10, 10}, {11, 11},
                                 {2000, 2000}, {3000, 3000}, {50000, 50000}, {99999, 99999}, {5, -1}, {-1, -1}};
    for (const auto& s : spaces)
        EXPECT_EQ(mapColorSpaceCode(s[0]), s[1]) << s[0];
}

} // namespace
} // namespace Quorvel
