/*
 * Exercises SceneBuffer, which lays a region out in strips, fills it with a background pixel
 * converted into its own format, and converts caller pieces into either caller memory or memory it
 * allocates. Each test follows the same order: set the region (and optionally the strip height,
 * row stride and background), call beginPass, then call insertStrip and finishStrip for each strip
 * while hasStrip holds, and finish with endPass. Refusals surface as QVUtilException codes, from
 * beginPass or from an insert. GuardedMemory puts canary bytes around caller memory, so each test
 * can check that nothing was written outside the range handed over. The fixture registers the
 * colour converter factories before each test and unregisters them afterwards.
 */
#include "image/SceneBuffer.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "convert/ColorConverterFactories.h"
#include "convert/ColorConverters.h"
#include "image/ImageStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {
namespace {

// Runs f and returns the code of any QVUtilException it throws, or 0 when it returns normally;
// other exception types pass through to the test.
int32_t thrownCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QVUtilException& e) {
        return e.code();
    }
    return 0;
}

// Builds pixel-interleaved properties; the sample type defaults to unsigned 8-bit.
PixelProperties format(int32_t colorSpace, int32_t sampleType = SAMPLE_TYPE_U8)
{
    return PixelProperties(INTERLEAVE_PIXEL, colorSpace, sampleType);
}

PixelValue pixel(const PixelProperties& properties, std::vector<uint8_t> samples)
{
    PixelValue value(properties);
    value.setSamples(samples.data());
    return value;
}

// Caller memory with guard bytes on both sides; the scene buffer is given only the middle.
class GuardedMemory {
public:
    // Allocates GUARD bytes of CANARY on each side of the requested size and fills only the middle
    // with fill; the default 0x11 lets tests tell bytes the buffer never touched from zeros it
    // wrote.
    explicit GuardedMemory(size_t bytes, uint8_t fill = 0x11) : bytes_(bytes), memory_(bytes + 2 * GUARD, CANARY)
    {
        std::memset(data(), fill, bytes);
    }
    // Points past the leading guard, so offset 0 here is the first byte handed to the scene
    // buffer.
    uint8_t* data() { return memory_.data() + GUARD; }
    size_t size() const { return bytes_; }
    // Compares both 64-byte guards byte by byte; any write just before or just after the
    // handed-over range turns this false.
    bool guardsIntact() const
    {
        for (size_t i = 0; i < GUARD; ++i) {
            if (memory_[i] != CANARY || memory_[GUARD + bytes_ + i] != CANARY)
                return false;
        }
        return true;
    }

private:
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t CANARY = 0xA5;
    size_t bytes_;
    std::vector<uint8_t> memory_;
};

class SceneBufferTest : public testing::Test {
protected:
    void SetUp() override { registerColorConverterFactories(); }
    void TearDown() override { unregisterColorConverterFactories(); }
};

TEST_F(SceneBufferTest, StripsLieOnAGridAnchoredAtRowZero)
{
    struct Case {
        int32_t height, stripHeight;
        std::vector<std::pair<int32_t, int32_t>> strips;
    };
    // For height 300 and strip height 128 the grid gives 0-127, 128-255 and a last strip cut to
    // 256-299. A strip height of 0 or below makes one strip of the full height, and height 0 gives
    // no strips at all.
    const Case cases[] = {
        {300, 128, {{0, 127}, {128, 255}, {256, 299}}},
        {300, 0, {{0, 299}}},
        {5, -4, {{0, 4}}},
        {256, 128, {{0, 127}, {128, 255}}},
        {0, 128, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.stripHeight);
        SceneBuffer scene;
        // ImageRect corners are inclusive, so this spans columns 0 to 3 and rows 0 to height-1,
        // and every strip keeps that full width.
        scene.setRegion(ImageRect(0, 0, 0, 3, c.height - 1, 0));
        scene.setStripHeight(c.stripHeight);
        scene.beginPass();
        std::vector<std::pair<int32_t, int32_t>> seen;
        while (scene.hasStrip()) {
            EXPECT_EQ(scene.currentStrip().x0, 0);
            EXPECT_EQ(scene.currentStrip().x1, 3);
            seen.emplace_back(scene.currentStrip().y0, scene.currentStrip().y1);
            // nextStripRect previews the following strip without advancing, so after finishStrip
            // the current strip must equal the preview.
            const ImageRect next = scene.nextStripRect();
            scene.finishStrip();
            EXPECT_EQ(scene.currentStrip(), next);
        }
        EXPECT_EQ(seen, c.strips);
        EXPECT_EQ(scene.endPass(), 1);
        // When no positive strip height was set, stripHeight() reports the whole region height
        // afterwards, 300 or 5 here.
        if (c.stripHeight < 1) {
            EXPECT_EQ(scene.stripHeight(), c.height);
        }
    }
}

TEST_F(SceneBufferTest, RegionsThatCannotBePlacedAreRefused)
{
    SceneBuffer zeroWidth;
    // x1 = -1 gives width 0: the pass simply has no strips, and nothing throws.
    zeroWidth.setRegion(ImageRect(0, 0, 0, -1, 9, 0));
    zeroWidth.beginPass();
    EXPECT_FALSE(zeroWidth.hasStrip());

    GuardedMemory memory(64);
    SceneBuffer negative(format(COLOR_SPACE_GRAY), memory.data(), memory.size());
    negative.setRegion(ImageRect(0, 0, 0, -3, 9, 0));  // width -2
    // Unlike width 0, a negative width is refused by beginPass itself.
    EXPECT_EQ(thrownCode([&] { negative.beginPass(); }), QV_STS_BAD_REGION);

    SceneBuffer shifted(format(COLOR_SPACE_GRAY), memory.data(), memory.size());
    // A region whose left edge is at x 5 over caller memory is also refused at beginPass, and the
    // guard check below shows that neither refusal wrote anything.
    shifted.setRegion(ImageRect(5, 0, 0, 9, 9, 0));
    EXPECT_EQ(thrownCode([&] { shifted.beginPass(); }), QV_STS_BAD_REGION);
    EXPECT_TRUE(memory.guardsIntact());
}

TEST_F(SceneBufferTest, RowStrideFollowsAlignmentAndInterleave)
{
    struct Case {
        int32_t interleave, alignment, width;
        int64_t stride;
    };
    // Pixel-interleaved RGB of width 5 is 15 bytes, padded to 16 by alignment 4; width 4 gives 12,
    // already aligned; line interleave puts three band lines in a row, 3 x 10 = 30; alignment 0 or
    // below adds no padding; band interleave aligns one band's row, so 5 goes up to 8.
    const Case cases[] = {
        {INTERLEAVE_PIXEL, 4, 5, 16}, {INTERLEAVE_PIXEL, 4, 4, 12}, {INTERLEAVE_LINE, 1, 10, 30},
        {INTERLEAVE_PIXEL, 0, 5, 15}, {INTERLEAVE_PIXEL, -8, 5, 15}, {INTERLEAVE_BAND, 4, 5, 8},
    };
    for (const Case& c : cases) {
        PixelProperties p(c.interleave, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
        p.setRowAlignment(c.alignment);
        if (c.interleave != INTERLEAVE_PIXEL)
            p.setSamplesPerPixel(1);
        // With nullptr and 0 the buffer has no caller memory; computeRowStride needs only the
        // format and the region, with no pass begun.
        SceneBuffer scene(p, nullptr, 0);
        scene.setRegion(ImageRect(0, 0, 0, c.width - 1, 1, 0));
        EXPECT_EQ(scene.computeRowStride(), c.stride) << c.interleave << " " << c.alignment << " " << c.width;
    }
}

TEST_F(SceneBufferTest, ConvertsPiecesIntoCallerMemoryWithTheBackgroundAround)
{
    // BGR memory with rows aligned to 4 bytes: width 3 gives a stride of 12.
    PixelProperties bgr = format(COLOR_SPACE_RGB);
    const int32_t reversed[] = {2, 1, 0};
    bgr.setBandOffsets(reversed);
    bgr.setRowAlignment(4);
    GuardedMemory memory(12 * 5);
    SceneBuffer scene(bgr, memory.data(), memory.size());
    scene.setRegion(ImageRect(0, 0, 0, 2, 4, 0));
    scene.setStripHeight(2);
    // The grey background 9 is converted to the buffer's RGB at beginPass and fills every pixel,
    // so column 0, which no piece covers, reads 9.
    scene.setBackgroundPixel(pixel(format(COLOR_SPACE_GRAY), {9}));
    scene.beginPass();
    EXPECT_EQ(scene.rowStride(), 12);
    const PixelProperties grey = format(COLOR_SPACE_GRAY);
    // row counts the image rows already filled, because insert positions are relative to the
    // current strip; with strip height 2 the five rows come as strips of 2, 2 and 1.
    int32_t row = 0;
    while (scene.hasStrip()) {
        // Grey pieces two pixels wide, one pixel in from the left; the first column keeps
        // the background.
        const int32_t rows = int32_t(scene.currentStrip().height());
        std::vector<uint8_t> piece;
        for (int32_t r = 0; r < rows; ++r)
            piece.insert(piece.end(), {uint8_t(10 * (row + r) + 1), uint8_t(10 * (row + r) + 2)});
        // With a piece stride of 2 bytes and position (1, 0), the first grey value of each row
        // lands in bytes 3 to 5 of the image row.
        scene.insertStrip(piece.data(), ImageSize(2, rows), 2, grey, ImagePoint(1, 0));
        row += rows;
        scene.finishStrip();
    }
    scene.endPass();
    for (int32_t y = 0; y < 5; ++y) {
        const uint8_t* r = memory.data() + y * 12;
        EXPECT_EQ(r[0], 9);
        // Grey converts to three equal samples, so both the first and the last byte of pixel 1
        // hold 10y+1, whatever the band order.
        EXPECT_EQ(r[3], 10 * y + 1);
        EXPECT_EQ(r[5], 10 * y + 1);
        EXPECT_EQ(r[6], 10 * y + 2);
        EXPECT_EQ(r[9], 0x11) << "row padding stays untouched";
    }
    EXPECT_TRUE(memory.guardsIntact());
}

TEST_F(SceneBufferTest, BackgroundIsConvertedIntoTheBufferFormatOnce)
{
    // Registers a grey-to-RGB converter from 8-bit to 16-bit samples for the first buffer below.
    setConverterCreator(ConverterPair::GrayToRgb, SAMPLE_TYPE_U8, SAMPLE_TYPE_U16,
                        &createConverter<GrayToRgbConverterU8U16>);
    // 2 x 2 pixels of 3 samples at 2 bytes each: 24 bytes.
    GuardedMemory memory(2 * 3 * 2 * 2);
    SceneBuffer scene(format(COLOR_SPACE_RGB, SAMPLE_TYPE_U16), memory.data(), memory.size());
    scene.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    scene.setBackgroundPixel(pixel(format(COLOR_SPACE_GRAY), {200}));
    // The background is converted and written during beginPass, before any strip is inserted.
    scene.beginPass();
    const auto* samples = reinterpret_cast<const uint16_t*>(memory.data());
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(samples[i], 200 * 256) << i;
    scene.endPass();
    setConverterCreator(ConverterPair::GrayToRgb, SAMPLE_TYPE_U8, SAMPLE_TYPE_U16, nullptr);

    // No converter between the background's colour space and the buffer's.
    SceneBuffer cmyk(format(COLOR_SPACE_CMYK), memory.data(), memory.size());
    cmyk.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    cmyk.setBackgroundPixel(pixel(format(COLOR_SPACE_GRAY), {200}));
    // With no grey-to-CMYK converter, the failure appears at beginPass, not at setBackgroundPixel.
    EXPECT_EQ(thrownCode([&] { cmyk.beginPass(); }), QV_STS_PIXEL_CONVERSION);

    PixelProperties doubles = format(COLOR_SPACE_GRAY, SAMPLE_TYPE_F64);
    SceneBuffer unfillable(doubles, memory.data(), memory.size());
    unfillable.setRegion(ImageRect(0, 0, 0, 0, 0, 0));
    // A background already in the buffer's own 64-bit float format needs no conversion, yet
    // beginPass refuses to fill with that sample type.
    unfillable.setBackgroundPixel(PixelValue(doubles));
    EXPECT_EQ(thrownCode([&] { unfillable.beginPass(); }), QV_STS_FILL_SAMPLE_TYPE);
    EXPECT_TRUE(memory.guardsIntact());
}

TEST_F(SceneBufferTest, OneConverterPerPassAndItsErrors)
{
    // 16 bytes hold the 2 x 2 CMYK region at one byte per sample.
    GuardedMemory memory(16);
    SceneBuffer scene(format(COLOR_SPACE_CMYK), memory.data(), memory.size());
    scene.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    scene.beginPass();
    std::vector<uint8_t> yiq{1, 2, 3};
    // There is no converter from YIQ to CMYK, so the insert throws; endPass still closes the pass
    // afterwards.
    EXPECT_EQ(thrownCode([&] { scene.insertStrip(yiq.data(), ImageSize(1, 1), 3, format(COLOR_SPACE_YIQ), {}); }),
              QV_STS_NO_CONVERTER);
    scene.endPass();

    // The first insert's converter serves the pass: a later RGB piece meets the same
    // CMYK-to-CMYK converter, whose setup refuses it.
    scene.beginPass();
    std::vector<uint8_t> cmyk{1, 2, 3, 4};
    scene.insertStrip(cmyk.data(), ImageSize(1, 1), 4, format(COLOR_SPACE_CMYK), {});
    EXPECT_EQ(thrownCode([&] { scene.insertStrip(yiq.data(), ImageSize(1, 1), 3, format(COLOR_SPACE_RGB), {}); }),
              15004);
    // endPass returns 2 for this second pass on the same buffer.
    EXPECT_EQ(scene.endPass(), 2);
    // The refused RGB insert targeted the same pixel (0, 0), yet the first pixel still holds the
    // four CMYK samples.
    EXPECT_EQ(std::vector<uint8_t>(memory.data(), memory.data() + 4), cmyk);
    EXPECT_TRUE(memory.guardsIntact());
}

TEST_F(SceneBufferTest, PiecesAreClippedToTheCurrentStrip)
{
    GuardedMemory memory(4 * 4, 0);
    SceneBuffer scene(format(COLOR_SPACE_GRAY), memory.data(), memory.size());
    scene.setRegion(ImageRect(0, 0, 0, 3, 3, 0));
    scene.setStripHeight(2);
    scene.beginPass();
    // Row-major with stride 6, so piece pixel (x, y) holds 6y + x + 1.
    std::vector<uint8_t> piece(6 * 5);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = uint8_t(i + 1);
    // A 6 x 5 piece placed at (-1, -1): its pixel (1, 1) lands on the strip's (0, 0).
    scene.insertStrip(piece.data(), ImageSize(6, 5), 6, format(COLOR_SPACE_GRAY), ImagePoint(-1, -1));
    scene.finishStrip();
    // The current strip is now rows 2 and 3, so position (3, 1) is image pixel (3, 3). It takes
    // piece pixel (0, 0) = 1, and the rest of the piece falls outside.
    scene.insertStrip(piece.data(), ImageSize(6, 5), 6, format(COLOR_SPACE_GRAY), ImagePoint(3, 1));
    // At x 9 the piece lies wholly to the right of the 4-column region and writes nothing.
    scene.insertStrip(piece.data(), ImageSize(6, 5), 6, format(COLOR_SPACE_GRAY), ImagePoint(9, 0));
    scene.endPass();
    // Row 2 keeps the fill value 0, because no piece covers it.
    const std::vector<uint8_t> expected{8, 9, 10, 11, 14, 15, 16, 17, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(memory.data(), memory.data() + 16), expected);
    EXPECT_TRUE(memory.guardsIntact());
}

// Layouts that a host's request can describe but the memory cannot hold: the buffer refuses
// them (6002) instead of writing outside the memory, whatever the format says.
TEST_F(SceneBufferTest, NeverWritesOutsideTheMemoryItWasGiven)
{
    struct Case {
        const char* name;
        int32_t interleave, samplesPerPixel;
        std::vector<int32_t> offsets;
        int32_t width, height;
        size_t bytes;
        int64_t ownerStride;
    };
    // 4 x 4 RGB needs four rows of 12 bytes, so 36 bytes hold only three rows. Offset 500 lies far
    // past a 3-byte pixel. Planes at 16 and 32 need 48 bytes, but 16 are given. With line
    // interleave the band at 9 runs to byte 12, past the 12-byte row. Nine samples per pixel make
    // 36-byte rows. An owner stride of 20 puts the last row at bytes 60 to 71, past 48.
    const Case cases[] = {
        {"region taller than the memory", INTERLEAVE_PIXEL, 3, {0, 1, 2}, 4, 4, 4 * 3 * 3, 0},
        {"negative band offset", INTERLEAVE_PIXEL, 3, {-1, 1, 2}, 4, 4, 4 * 3 * 4, 0},
        {"band offset beyond the pixel", INTERLEAVE_PIXEL, 3, {0, 1, 500}, 4, 4, 4 * 3 * 4, 0},
        {"band planes in memory for one plane", INTERLEAVE_BAND, 1, {0, 16, 32}, 4, 4, 16, 0},
        {"line runs past the row", INTERLEAVE_LINE, 1, {0, 4, 9}, 4, 4, 4 * 12, 0},
        {"more samples per pixel than the rows hold", INTERLEAVE_PIXEL, 9, {0, 1, 2}, 4, 4, 4 * 12, 0},
        {"no samples per pixel", INTERLEAVE_PIXEL, 0, {0, 1, 2}, 4, 4, 4 * 12, 0},
        {"negative samples per pixel", INTERLEAVE_PIXEL, -3, {0, 1, 2}, 4, 4, 4 * 12, 0},
        {"owner stride shorter than a row", INTERLEAVE_PIXEL, 3, {0, 1, 2}, 4, 4, 4 * 12, 5},
        {"owner stride longer than the memory allows", INTERLEAVE_PIXEL, 3, {0, 1, 2}, 4, 4, 4 * 12, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelProperties p(c.interleave, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
        p.setSamplesPerPixel(c.samplesPerPixel);
        p.setBandOffsets(c.offsets.data());
        GuardedMemory memory(c.bytes);
        SceneBuffer scene(p, memory.data(), memory.size());
        scene.setRowStride(c.ownerStride);
        scene.setRegion(ImageRect(0, 0, 0, c.width - 1, c.height - 1, 0));
        scene.setBackgroundPixel(pixel(format(COLOR_SPACE_RGB), {7, 8, 9}));
        // The whole pass runs inside thrownCode, so the refusal may come from beginPass or from
        // any insert; either way the code must be QV_STS_BAD_REGION and the guards intact.
        const int32_t code = thrownCode([&] {
            scene.beginPass();
            std::vector<uint8_t> rgb(size_t(c.width * c.height * 3), 0x42);
            while (scene.hasStrip()) {
                scene.insertStrip(rgb.data(), ImageSize(c.width, int32_t(scene.currentStrip().height())), c.width * 3,
                                  format(COLOR_SPACE_RGB), {});
                scene.finishStrip();
            }
            scene.endPass();
        });
        EXPECT_EQ(code, QV_STS_BAD_REGION);
        EXPECT_TRUE(memory.guardsIntact());
    }
}

TEST_F(SceneBufferTest, OwnerRowStrideAndBandPlanes)
{
    // Rows 8 bytes apart for 2 RGB pixels of 6 bytes.
    GuardedMemory memory(8 * 2, 0);
    SceneBuffer scene(format(COLOR_SPACE_RGB), memory.data(), memory.size());
    // The chosen stride of 8 replaces the packed 6, so bytes 6 and 7 of each row stay at 0.
    scene.setRowStride(8);
    scene.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    scene.beginPass();
    std::vector<uint8_t> grey{1, 2, 3, 4};
    // The grey piece is widened to RGB, so each grey value appears three times.
    scene.insertStrip(grey.data(), ImageSize(2, 2), 2, format(COLOR_SPACE_GRAY), {});
    scene.endPass();
    EXPECT_EQ(std::vector<uint8_t>(memory.data(), memory.data() + 16),
              (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0}));

    // A buffer of its own for band planes holds all three planes.
    PixelProperties planes(INTERLEAVE_BAND, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    planes.setSamplesPerPixel(1);
    const int32_t offsets[] = {0, 4, 8};
    planes.setBandOffsets(offsets);
    // With nullptr and 0 the buffer provides its own memory; with offsets 0, 4 and 8, each 4-byte
    // plane receives the same grey values.
    SceneBuffer own(planes, nullptr, 0);
    own.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    own.beginPass();
    own.insertStrip(grey.data(), ImageSize(2, 2), 2, format(COLOR_SPACE_GRAY), {});
    own.endPass();
    EXPECT_EQ(std::vector<uint8_t>(own.buffer(), own.buffer() + 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST_F(SceneBufferTest, OwnedMemoryAndOutputSize)
{
    SceneBuffer scene;
    // outputSize is -1 before any pass. It is 0 once a pass has begun and stays 0 after endPass
    // when no piece was inserted.
    EXPECT_EQ(scene.outputSize(), -1);
    scene.setRegion(ImageRect(0, 0, 0, 3, 1, 0));
    scene.beginPass();
    EXPECT_EQ(scene.outputSize(), 0);
    scene.endPass();
    EXPECT_EQ(scene.outputSize(), 0);
    // detachBuffer hands the allocation to the caller, who frees it with std::free; the second
    // call returns nullptr because the buffer no longer holds memory.
    void* memory = scene.detachBuffer();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(memory)[23], 0);  // zeroed, 4 x 2 RGB pixels
    EXPECT_EQ(scene.detachBuffer(), nullptr);
    std::free(memory);

    GuardedMemory caller(8);
    SceneBuffer over(format(COLOR_SPACE_GRAY), caller.data(), caller.size());
    // A buffer over caller memory has nothing of its own to detach.
    EXPECT_EQ(over.detachBuffer(), nullptr);

    // A later pass over a larger region gets memory of the size it needs.
    SceneBuffer growing;
    growing.setRegion(ImageRect(0, 0, 0, 1, 1, 0));
    growing.beginPass();
    growing.endPass();
    growing.setRegion(ImageRect(0, 0, 0, 63, 63, 0));
    growing.setBackgroundPixel(pixel(format(COLOR_SPACE_RGB), {1, 2, 3}));
    growing.beginPass();
    // 64 x 64 RGB needs 12288 bytes, against 12 in the first pass; the last byte, the third sample
    // of the final pixel, holds the background's 3.
    EXPECT_EQ(growing.buffer()[64 * 64 * 3 - 1], 3);
    growing.endPass();
}

} // namespace
} // namespace Quorvel
