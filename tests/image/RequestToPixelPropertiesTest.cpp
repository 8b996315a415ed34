/*
 * Tests that requestToPixelProperties maps the colour space, sample code, interleave and row
 * alignment of a request format onto pixel properties. It keeps bands per pixel and bits per
 * sample as given and reads the band offsets. Codes it does not recognise leave the defaults, and
 * the call still returns 0.
 */
#include "image/RequestToPixelProperties.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quorvel;

namespace {

// Builds a zeroed format with fixed band offsets 2, 1, 0, 3, so each case varies only the coded
// fields.
ImageRequestFormat format(int colorSpace, int bands, int sampleCode, int interleave, int alignment, int bits)
{
    ImageRequestFormat f;
    std::memset(&f, 0, sizeof f);
    f.colorSpace = colorSpace;
    f.bandsPerPixel = bands;
    f.sampleCode = sampleCode;
    f.interleave = interleave;
    f.rowAlignment = alignment;
    f.rowStride = 12345; // never passed on
    f.bitsPerSample = bits;
    f.bandOffsets[0] = 2;
    f.bandOffsets[1] = 1;
    f.bandOffsets[2] = 0;
    f.bandOffsets[3] = 3;
    return f;
}

} // namespace

TEST(RequestToPixelProperties, CopiesTheFormatFieldsItKnowsAndKeepsDefaultsForTheRest)
{
    struct Case {
        ImageRequestFormat in;
        int colorSpace, samples, sampleType, interleave, alignment, bits;
        std::vector<int> offsets;
    } cases[] = {
        {format(0, 4, 0, 0, 4, 8), COLOR_SPACE_RGB, 4, SAMPLE_TYPE_U8, 0, 4, 8, {2, 1, 0}},
        {format(3, 1, 1, 1, 8, 7), COLOR_SPACE_GRAY, 1, SAMPLE_TYPE_U8, 1, 8, 7, {2}},
        {format(2, 4, 2, 2, 2, 16), COLOR_SPACE_CMYK, 4, SAMPLE_TYPE_U16, 2, 2, 16, {2, 1, 0, 3}},
        {format(10, 3, 3, 0, 1, 16), COLOR_SPACE_YIQ, 3, SAMPLE_TYPE_U16, 0, 1, 16, {2, 1, 0}},
        {format(0, 3, 10, 0, 1, 32), COLOR_SPACE_RGB, 3, SAMPLE_TYPE_F32, 0, 1, 32, {2, 1, 0}},
        // Unknown sample code, interleave and alignment keep the defaults; an unknown colour
        // space becomes "any".
        {format(7, 3, 5, 9, 3, 8), COLOR_SPACE_ANY, 3, SAMPLE_TYPE_U8, 0, 1, 8, {}},
    };
    // Each case lists one expected offset per component of its expected space: one for grey, four
    // for CMYK and none for "any".
    for (const Case& c : cases) {
        ImageRequest request;
        std::memset(&request, 0, sizeof request);
        request.format = c.in;
        PixelProperties p;
        EXPECT_EQ(requestToPixelProperties(request, p), 0);
        SCOPED_TRACE(c.in.colorSpace);
        EXPECT_EQ(p.colorSpace(), c.colorSpace);
        EXPECT_EQ(p.samplesPerPixel(), c.samples);
        EXPECT_EQ(p.sampleType(), c.sampleType);
        EXPECT_EQ(p.interleave(), c.interleave);
        EXPECT_EQ(p.rowAlignment(), c.alignment);
        // Bits per sample is taken as given, even 7 alongside 8-bit samples.
        EXPECT_EQ(p.bitsPerSample(), c.bits);
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(p.bandOffset(static_cast<int32_t>(i)), c.offsets[i]) << i;
    }
}
