/*
 * Tests of strided ranges, row iterators and typed image views, chiefly how fill writes one pixel
 * value into memory of various layouts. Row pitch is given in bytes whatever the element type.
 * Fill writes only the components placed by the band offsets within each row's width, leaving
 * padding and row tails untouched. The final test fills host memory with shifted starts and odd
 * extra strides and requires the same sample bytes as aligned memory.
 */
#include "image/ImageView.h"

#include <gtest/gtest.h>

#include "tests/common/HostPixelMemory.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Quorvel {
namespace {

TEST(ImageViewTest, StridedRangePositions)
{
    uint16_t row[16] = {};
    StridedRangeU16 r;
    // Three elements two apart from row + 4: end is 4 + 3 × 2 = 10, last is end minus one step (8)
    // and before-first is start minus one step (2).
    r.init(row + 4, 3, 2);
    EXPECT_EQ(r.begin.ptr, row + 4);
    EXPECT_EQ(r.end.ptr, row + 10);
    EXPECT_EQ(r.last.ptr, row + 8);
    EXPECT_EQ(r.beforeFirst.ptr, row + 2);
    EXPECT_EQ(r.end.step, 2);

    // An empty row ends where it starts; its last and before-first sit one step before.
    r.init(row + 4, 0, 3);
    EXPECT_EQ(r.end.ptr, r.begin.ptr);
    EXPECT_EQ(r.last.ptr, row + 1);
    EXPECT_EQ(r.beforeFirst.ptr, row + 1);

    StridedRangeU16 copy;
    // assign takes every position from the other range; clear then resets start to null and count
    // to 0.
    copy.assign(r);
    EXPECT_EQ(copy.begin, r.begin);
    copy.clear();
    EXPECT_EQ(copy.start, nullptr);
    EXPECT_EQ(copy.count, 0);
}

TEST(ImageViewTest, RowPitchCountsBytesWhateverTheElement)
{
    alignas(4) uint8_t memory[64] = {};
    auto* base = reinterpret_cast<uint16_t*>(memory);
    RowIteratorU16 it;
    // A pitch of 10 bytes is five uint16 elements, and nextRow advances by bytes to land at memory
    // + 10.
    it.init(base, 2, 1, 10, 0);
    it.nextRow();
    EXPECT_EQ(reinterpret_cast<uint8_t*>(it.row.start), memory + 10);
    EXPECT_EQ(it.row.count, 2);

    auto* floats = reinterpret_cast<float*>(memory);
    RowIteratorF32 f;
    // The last argument picks the starting row: 2 rows × 12 bytes puts it at memory + 24.
    f.init(floats, 3, 1, 12, 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f.row.start), memory + 24);
}

TEST(ImageViewTest, RowsWalkFromFirstToEnd)
{
    std::vector<uint8_t> memory(5 * 16);
    const PixelProperties rgb;
    for (int32_t height : {0, 1, 5}) {
        ImageViewU8 view(memory.data(), 4, height, 16, rgb);
        int rows = 0;
        // Iterators are compared only with ==; for a zero-height view the first row already equals
        // the end.
        for (RowIteratorU8 it = view.firstRow(); !(it == view.endRow()); it.nextRow())
            ++rows;
        EXPECT_EQ(rows, height);
        if (height > 0) {
            // Rows are pitch bytes apart, so the last row starts 16 × (height − 1) bytes in.
            EXPECT_EQ(view.lastRow().row.start, memory.data() + 16 * (height - 1));
        }
    }
    ImageViewU8 empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.firstRow().row.start, nullptr);
    EXPECT_EQ(empty.rowPitch(), 0);
}

TEST(ImageViewTest, FillWritesComponentsOnlyWithinEachRow)
{
    struct Case {
        const char* name;
        int32_t interleave;
        int32_t samplesPerPixel;
        std::vector<int32_t> offsets;
        int32_t pitch;
        std::vector<uint8_t> expectedRow;  // first pitch bytes of every row
    };
    const uint8_t X = 0xEE;  // untouched
    // Each case fills a 2 × 3 view. pixel4 leaves the spare fourth byte and the two bytes past
    // width 2 untouched. bgr places component 0 at offset 2, so value 1 lands third. line keeps
    // one sample per pixel and writes each component as a run of two at offset 0, 2 or 4.
    const Case cases[] = {
        {"pixel4", INTERLEAVE_PIXEL, 4, {0, 1, 2}, 9, {1, 2, 3, X, 1, 2, 3, X, X}},
        {"bgr", INTERLEAVE_PIXEL, 3, {2, 1, 0}, 7, {3, 2, 1, 3, 2, 1, X}},
        {"line", INTERLEAVE_LINE, 1, {0, 2, 4}, 7, {1, 1, 2, 2, 3, 3, X}},
    };
    for (const Case& c : cases) {
        PixelProperties props(c.interleave, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
        props.setSamplesPerPixel(c.samplesPerPixel);
        props.setBandOffsets(c.offsets.data());
        std::vector<uint8_t> memory(size_t(c.pitch) * 3, X);
        ImageViewU8 view(memory.data(), 2, 3, c.pitch, props);
        const uint8_t rgb[] = {1, 2, 3};
        // The fill value is canonical RGB with samples 1, 2, 3; the expected rows follow the
        // view's properties, not the pixel's.
        PixelValueU8 pixel(rgb, PixelProperties(), WINDOW_WIDTH_UNSET, WINDOW_CENTER_UNSET);
        view.fill(pixel);
        for (int row = 0; row < 3; ++row) {
            std::vector<uint8_t> got(memory.begin() + row * c.pitch, memory.begin() + (row + 1) * c.pitch);
            EXPECT_EQ(got, c.expectedRow) << c.name << " row " << row;
        }
    }
}

TEST(ImageViewTest, FillSkipsPixelsWithoutSamplesAndEmptyViews)
{
    std::vector<uint16_t> memory(12, 7);
    PixelProperties grey(INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, SAMPLE_TYPE_U16);
    PixelValueU16 none;
    // A pixel without samples writes nothing, and neither does a view of zero rows.
    ImageViewU16(memory.data(), 3, 4, 6, grey).fill(none);
    PixelValueU16 pixel(grey);
    pixel.typedSamples()[0] = 500;
    ImageViewU16(memory.data(), 3, 0, 6, grey).fill(pixel);
    EXPECT_EQ(memory, std::vector<uint16_t>(12, 7));
    // A pitch of 6 bytes is exactly three uint16 samples, so filling the full view reaches all 12
    // elements.
    ImageViewU16(memory.data(), 3, 4, 6, grey).fill(pixel);
    EXPECT_EQ(memory, std::vector<uint16_t>(12, 500));
}

// The pixel filled into memory of one misalignment; the bytes of its samples.
template <typename T>
std::vector<uint8_t> filledSamples(QuorvelTest::HostLayout layout, int32_t shift, int32_t extraStride)
{
    constexpr int32_t W = 5, H = 3;
    // Five by three pixels of three samples each; shift and extraStride move the start and widen
    // the stride so that addresses or row distances become odd.
    QuorvelTest::HostPixelMemory memory(W, H, 3, int32_t(sizeof(T)), layout, shift, extraStride);
    const int32_t sampleType = sizeof(T) == 2 ? SAMPLE_TYPE_U16 : SAMPLE_TYPE_F32;
    PixelProperties properties(memory.interleave, COLOR_SPACE_RGB, sampleType);
    properties.setSamplesPerPixel(memory.samplesPerPixel);
    properties.setBandOffsets(memory.bandOffsets);
    TypedPixelValue<T> pixel(PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, sampleType));
    for (int32_t i = 0; i < 3; ++i)
        pixel.typedSamples()[i] = T(1000 * (i + 1) + 0.5);
    ImageView<T>(reinterpret_cast<T*>(memory.pixels()), W, H, memory.rowStride, properties).fill(pixel);
    memory.expectOnlySamplesWritten(W, H);
    return memory.sampleBytes(W, H);
}

// Memory that starts at an odd address or has rows an odd number of bytes apart is filled
// exactly as aligned memory is, whatever its layout.
TEST(ImageViewTest, FillReachesMemoryOfAnyAlignment)
{
    using QuorvelTest::HostLayout;
    for (HostLayout layout : {HostLayout::Pixel, HostLayout::PixelReversedWithSpare, HostLayout::Line, HostLayout::Band}) {
        const std::vector<uint8_t> sixteen = filledSamples<uint16_t>(layout, 0, 0);
        const std::vector<uint8_t> floats = filledSamples<float>(layout, 0, 0);
        const uint8_t untouched = QuorvelTest::HostPixelMemory::UNTOUCHED;
        // The aligned baselines must hold no byte still equal to UNTOUCHED, so every sample byte
        // was written before the misaligned runs are compared with them.
        ASSERT_EQ(std::count(sixteen.begin(), sixteen.end(), untouched), 0);
        ASSERT_EQ(std::count(floats.begin(), floats.end(), untouched), 0);
        // Shifts and extra strides of 1 and 5 give odd starts and pitches, which no 2- or 4-byte
        // element spacing can produce.
        for (const auto& [shift, extraStride] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{3, 5}}) {
            SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " shift " << shift << " extra stride "
                                            << extraStride);
            EXPECT_EQ(filledSamples<uint16_t>(layout, shift, extraStride), sixteen);
            EXPECT_EQ(filledSamples<float>(layout, shift, extraStride), floats);
        }
    }
}

} // namespace
} // namespace Quorvel
