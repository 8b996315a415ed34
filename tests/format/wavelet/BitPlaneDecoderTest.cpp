/*
 * Tests BitPlaneDecoder against blocks coded by the writer-side BitPlaneEncoder. fillTable turns
 * encoded planes into a CodeBlockTable of per-band PassSegmentLists. BitPlaneDecoder then decodes
 * that table, or first fills it through loadSegments from a block source, into caller buffers with
 * an optional column step and stride. expectedValue predicts the reconstruction when later planes
 * are not coded. Further cases cover missing plane data, empty bands, neighbour flags after raw
 * and MQ planes, malformed segments, and the fast MQ pass checked step by step against the
 * reference pass over MQDecoderReference.
 */
#include "format/wavelet/BitPlaneDecoder.h"

#include "format/wavelet/BitPlanePass.h"
#include "format/wavelet/BitPlanePassFast.h"
#include "format/wavelet/MQDecoder.h"
#include "format/wavelet/MQDecoderReference.h"
#include "format/wavelet/PassSegmentList.h"
#include "tests/common/MemoryBlockSource.h"
#include "tests/common/OG3TestRecord.h"
#include "tools/writers/BitPlaneEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Quorvel;

namespace {

// Zero also marks the arbitrary-bytes case in the fast-pass test.
enum class Pattern { SmallRandom, WideRandom, AllNegative, Checkerboard, Sparse, Zero };

int32_t makeValue(Pattern pattern, std::mt19937& rng, int r, int c)
{
    switch (pattern) {
    // Values from -4 to 4.
    case Pattern::SmallRandom: return int32_t(rng() % 9) - 4;
    case Pattern::WideRandom: {
        // A magnitude width from 0 to 30 bits, so magnitudes stay below 2^30; a width of 0 gives
        // the mask 0 and the value 0.
        const int bits = int(rng() % 31);
        const int32_t m = int32_t(rng() & ((1u << bits) - 1u));
        return (rng() & 1) ? -m : m;
    }
    // Values from -1 to -1000, never zero.
    case Pattern::AllNegative: return -int32_t(1 + rng() % 1000);
    case Pattern::Checkerboard: return ((r + c) & 1) ? 200 : -200;
    // About one value in 13 is nonzero, drawn from -32768 to 32767.
    case Pattern::Sparse: return (rng() % 13 == 0) ? int32_t(rng() % 65536) - 32768 : 0;
    case Pattern::Zero: return 0;
    }
    return 0;
}

// Gives each band its own PassSegmentList keyed by plane number, stored in the table slot of the
// same index. Each plane's bytes are copied into a buffer one byte longer, so even an empty plane
// gets an allocation. The buffer is handed to the entry with adoptData and marked length-known,
// plus raw when the plane was coded raw.
void fillTable(CodeBlockTable& table, const std::vector<EncodedBand>& bands)
{
    for (size_t b = 0; b < bands.size(); ++b) {
        auto list = std::make_unique<PassSegmentList>();
        for (const EncodedPlane& plane : bands[b].planes) {
            BlockEntry entry;
            uint8_t* bytes = new uint8_t[plane.bytes.size() + 1];
            if (!plane.bytes.empty())
                std::memcpy(bytes, plane.bytes.data(), plane.bytes.size());
            entry.adoptData(bytes, uint32_t(plane.bytes.size()));
            entry.flags |= BlockEntry::kLengthKnown | (plane.raw ? BlockEntry::kRawSegment : 0);
            bool take = true;
            list->setSegment(plane.plane, entry, take);
        }
        table.setSlot(int(b), std::move(list));
    }
}

// What the decoder gives for a value when planes after lastPlane were not coded.
int32_t expectedValue(int32_t v, int lastPlane, uint32_t position)
{
    // Plane 31 carries bit 0, so nothing was dropped and the value comes back exactly.
    if (lastPlane >= 31)
        return v;
    const uint32_t m = uint32_t(v < 0 ? -int64_t(v) : v);
    const uint32_t kept = m & ~((1u << (31 - lastPlane)) - 1u);
    // A magnitude with no kept bit never became significant, so it stays zero with no offset.
    if (kept == 0)
        return 0;
    const uint32_t half = 1u << (30 - lastPlane);
    const int32_t out = int32_t(kept + ((position & 1) ? half : half - 1));
    return v < 0 ? -out : out;
}

// Bit p of rawPlanes marks plane p as raw. The 0x7FFFFFFF mask below is every plane raw but 31,
// and 0x00FF0000 here marks planes 16 to 23.
struct RoundTripCase {
    uint32_t width, height;
    int levels, blockSize, bands;
    int lastPlane;
    uint32_t rawPlanes;
    Pattern pattern;
    bool cropped;
};

} // namespace

// Every block of every subband of small images: random content of several kinds, MQ and raw
// planes, lossless and truncated, whole and cropped windows, comes back as coded.
TEST(BitPlaneDecoder, RoundTripsEveryBlockOfEveryOrientation)
{
    const RoundTripCase cases[] = {
        {40, 36, 2, 8, 1, 31, 0, Pattern::WideRandom, false},
        {37, 29, 2, 8, 3, 31, 0, Pattern::SmallRandom, false},
        {37, 29, 1, 16, 2, 31, 0xFFFFFFFFu, Pattern::WideRandom, false},   // every plane raw
        {33, 33, 2, 5, 1, 31, 0x00FF0000u, Pattern::Sparse, false},        // raw in the middle
        {30, 30, 1, 7, 2, 24, 0, Pattern::WideRandom, false},              // lossy
        {31, 27, 1, 7, 1, 27, 0x0F000000u, Pattern::AllNegative, false},
        {24, 24, 1, 6, 1, 31, 0, Pattern::Checkerboard, false},
        {24, 20, 1, 5, 4, 31, 0, Pattern::Zero, false},
        {50, 44, 2, 9, 1, 31, 0, Pattern::WideRandom, true},
        {50, 44, 2, 9, 2, 29, 0x3u << 28, Pattern::SmallRandom, true},
    };
    // One generator serves every case, so the values drawn depend on the order of the cases.
    std::mt19937 rng(3);
    for (const RoundTripCase& tc : cases) {
        OG3ImageInfoRecord record = makeTestRecord(tc.width, tc.height, tc.levels, tc.blockSize, tc.bands);
        // The crop keeps columns 7 to width - 9 and rows 5 to height - 4. derive() is re-run after
        // the crop fields are set, before any block geometry is built.
        if (tc.cropped) {
            record.cropped = true;
            record.cropX0 = 7;
            record.cropY0 = 5;
            record.cropX1 = int32_t(tc.width) - 9;
            record.cropY1 = int32_t(tc.height) - 4;
            record.derive();
        }
        for (int s = 0; s < record.subbandCount; ++s) {
            for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
                // The window's first and last rows and columns bound the samples the decoder
                // writes; outside them the sentinel must survive.
                const CodeBlockGeometry geometry(record, s, int32_t(n));
                const CodeBlockWindow window(geometry);
                const size_t area = size_t(geometry.blockWidth) * geometry.blockHeight;
                // Values are drawn for the whole block area, inside the window or not.
                std::vector<std::vector<int32_t>> input(size_t(tc.bands), std::vector<int32_t>(area));
                std::vector<const int32_t*> inputs;
                for (auto& band : input) {
                    for (uint32_t r = 0; r < geometry.blockHeight; ++r)
                        for (uint32_t c = 0; c < geometry.blockWidth; ++c)
                            band[r * geometry.blockWidth + c] = makeValue(tc.pattern, rng, int(r), int(c));
                    inputs.push_back(band.data());
                }
                BitPlaneEncodeOptions options;
                options.lastPlane = tc.lastPlane;
                options.rawPlanes = tc.rawPlanes;
                // One slot per band, filled by fillTable from the encoder's output for this block
                // and subband.
                CodeBlockTable table(uint16_t(tc.bands));
                fillTable(table, encodeCodeBlock(window, s, inputs.data(), inputs.size(),
                                                 ptrdiff_t(geometry.blockWidth), options));

                const int32_t sentinel = 0x5A5A5A5A;
                // Outputs start as the sentinel so that any write outside the window shows up.
                std::vector<std::vector<int32_t>> output(size_t(tc.bands), std::vector<int32_t>(area, sentinel));
                std::vector<int32_t*> outputs;
                for (auto& band : output)
                    outputs.push_back(band.data());
                BitPlaneDecoder decoder(geometry);
                decoder.decode(table, outputs.data());

                for (int b = 0; b < tc.bands; ++b) {
                    for (uint32_t r = 0; r < geometry.blockHeight; ++r) {
                        for (uint32_t c = 0; c < geometry.blockWidth; ++c) {
                            const bool inside = int(r) >= window.firstRow && int(r) <= window.lastRow &&
                                                int(c) >= window.firstColumn && int(c) <= window.lastColumn;
                            const uint32_t at = r * geometry.blockWidth + c;
                            // Inside the window the value is the input after truncation at
                            // lastPlane, using the sample's index in the block as its position;
                            // outside, the sentinel.
                            const int32_t expected =
                                inside ? expectedValue(input[size_t(b)][at], tc.lastPlane, at) : sentinel;
                            ASSERT_EQ(output[size_t(b)][at], expected)
                                << "subband " << s << " block " << n << " band " << b << " at " << r << "," << c;
                        }
                    }
                }
            }
        }
    }
}

TEST(BitPlaneDecoder, LoadsSegmentsThroughTheBlockSourceWithinThePlaneCount)
{
    // 32 by 16 pixels, 1 level, blocks of 8 and 2 bands; the sixth argument is the 12 coded
    // planes.
    OG3ImageInfoRecord record = makeTestRecord(32, 16, 1, 8, 2, 12);
    const CodeBlockGeometry geometry(record, 4, 1);
    const CodeBlockWindow window(geometry);
    std::vector<int32_t> band0(64), band1(64);
    std::mt19937 rng(5);
    for (int i = 0; i < 64; ++i) {
        // Twelve planes hold bits 30..20 of the magnitude.
        band0[size_t(i)] = (int32_t(rng() % 2001) - 1000) * (1 << 20);
        // Band 1 adds 0 to 4 in its low bits. Truncation at plane 11 keeps bits 20 and up, so
        // those low bits are cleared and replaced by the reconstruction offset.
        band1[size_t(i)] = (int32_t(rng() % 31) - 15) * (1 << 20) + int32_t(rng() % 5);
    }
    const int32_t* inputs[] = {band0.data(), band1.data()};
    BitPlaneEncodeOptions options;
    options.lastPlane = 11;   // the record codes 12 planes
    const std::vector<EncodedBand> coded = encodeCodeBlock(window, 4, inputs, 2, 8, options);
    MemoryBlockSource source(&record);
    // Each coded plane is stored under block 1 of subband 4, for its band and plane, keeping the
    // raw marking.
    for (int b = 0; b < 2; ++b)
        for (const EncodedPlane& p : coded[size_t(b)].planes)
            source.put(BlockKey{1, uint16_t(b), 4, uint8_t(p.plane)}, p.bytes, p.raw);
    // Keys beyond the record's plane count are never asked for.
    source.put(BlockKey{1, 0, 4, 20}, {0x12, 0x34});

    CodeBlockTable table(2);
    BitPlaneDecoder decoder(geometry);
    // loadSegments fills the table from the source. Its status is 0 here, and the source's own
    // failure status further down.
    ASSERT_EQ(decoder.loadSegments(source, table), 0);
    // Every key the decoder asked for was valid for the record and named this block and subband,
    // so the stray plane-20 key was never asked for.
    for (const BlockKey& k : source.probedKeys) {
        EXPECT_TRUE(k.isValid(record));
        EXPECT_EQ(k.subband, 4);
        EXPECT_EQ(k.blockNumber, 1);
    }
    std::vector<int32_t> out0(64), out1(64);
    int32_t* outputs[] = {out0.data(), out1.data()};
    decoder.decode(table, outputs);
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(out0[i], expectedValue(band0[i], 11, i)) << i;
        EXPECT_EQ(out1[i], expectedValue(band1[i], 11, i)) << i;
    }

    MemoryBlockSource failing(&record);
    failing.failWith(2001);
    CodeBlockTable other(2);
    EXPECT_EQ(BitPlaneDecoder(geometry).loadSegments(failing, other), 2001);
}

TEST(BitPlaneDecoder, MissingPlanesAndEmptyBands)
{
    // One 8 by 8 block at 0 levels, with 2 bands.
    OG3ImageInfoRecord record = makeTestRecord(8, 8, 0, 8, 2);
    const CodeBlockGeometry geometry(record, 0, 0);
    const CodeBlockWindow window(geometry);
    std::vector<int32_t> band0(64);
    for (int i = 0; i < 64; ++i)
        band0[size_t(i)] = (i * 37) % 255 - 127;
    std::vector<int32_t> zero(64, 0);
    const int32_t* inputs[] = {band0.data(), zero.data()};
    // Default options, so every plane that holds a bit is coded; band 1, all zero, gets no planes.
    std::vector<EncodedBand> coded = encodeCodeBlock(window, 0, inputs, 2, 8);
    ASSERT_TRUE(coded[1].planes.empty());   // an all-zero band codes nothing
    ASSERT_GE(coded[0].planes.size(), 4u);

    // Plane data missing (length only) inside the range: the band stops there, and the
    // reconstruction offset still follows the highest data plane.
    const int missing = coded[0].planes[2].plane;
    const int last = coded[0].planes.back().plane;
    // fillTable fills both slots first; slot 0 is replaced just below, and slot 1 keeps the empty
    // band's list.
    CodeBlockTable table(2);
    fillTable(table, coded);
    {
        auto list = std::make_unique<PassSegmentList>();
        for (const EncodedPlane& p : coded[0].planes) {
            BlockEntry entry;
            // The missing plane keeps its size and length-known flag but has no data buffer.
            if (p.plane == missing) {
                entry.flags = BlockEntry::kLengthKnown;
                entry.size = uint32_t(p.bytes.size());
            } else {
                entry.adoptData(new uint8_t[p.bytes.size() + 1], uint32_t(p.bytes.size()));
                std::memcpy(entry.data, p.bytes.data(), p.bytes.size());
                entry.flags |= BlockEntry::kLengthKnown;
            }
            bool take = true;
            list->setSegment(p.plane, entry, take);
        }
        table.setSlot(0, std::move(list));
    }
    std::vector<int32_t> out0(64, 99), out1(64, 99);
    int32_t* outputs[] = {out0.data(), out1.data()};
    BitPlaneDecoder decoder(geometry);
    decoder.decode(table, outputs);
    // lastPlane(0) still reports the last coded plane, although decoding stopped at the missing
    // one.
    EXPECT_EQ(decoder.lastPlane(0), last);
    for (uint32_t i = 0; i < 64; ++i) {
        const int32_t v = band0[i];
        const uint32_t m = uint32_t(v < 0 ? -v : v);
        // Bits from the missing plane down are cleared. If missing were 27, the mask would clear
        // bits 0 to 4, leaving bits 5 and 6.
        const uint32_t kept = m & ~((1u << (32 - missing)) - 1u);
        // When the last plane is 31 every bit was coded, so no offset is added.
        const uint32_t half = last == 31 ? 0 : 1u << (30 - last);
        const int32_t magnitude = kept ? int32_t(kept + (half ? ((i & 1) ? half : half - 1) : 0)) : 0;
        EXPECT_EQ(out0[i], v < 0 ? -magnitude : magnitude) << i;
        EXPECT_EQ(out1[i], 0) << i;   // the empty band is zeroed
    }
}

TEST(BitPlaneDecoder, RawPlanesUpdateDirectNeighboursOnlyAndMQPlanesAlsoDiagonals)
{
    // A single 4 by 4 block at 0 levels, with one band.
    OG3ImageInfoRecord record = makeTestRecord(4, 4, 0, 4, 1);
    const CodeBlockGeometry geometry(record, 0, 0);
    std::vector<int32_t> block(16, 0);
    block[1 * 4 + 1] = 64;   // significant in the first (raw) plane, positive
    block[2 * 4 + 2] = -1;   // significant in the last (MQ) plane, negative
    const int32_t* inputs[] = {block.data()};
    BitPlaneEncodeOptions options;
    options.rawPlanes = 0x7FFFFFFFu;   // every plane raw but 31
    CodeBlockTable table(1);
    fillTable(table, encodeCodeBlock(CodeBlockWindow(geometry), 0, inputs, 1, 4, options));
    std::vector<int32_t> out(16);
    int32_t* outputs[] = {out.data()};
    BitPlaneDecoder decoder(geometry);
    decoder.decode(table, outputs);
    // The decoded block equals the input exactly.
    EXPECT_EQ(out, block);
    // Neighbours of (1,1), positive, from a raw plane: no diagonal flags.
    EXPECT_EQ(decoder.flagsAt(1, 0), kFlagSigRight | kFlagPosRight);
    EXPECT_EQ(decoder.flagsAt(0, 1), kFlagSigLower | kFlagPosLower);
    EXPECT_EQ(decoder.flagsAt(0, 0), 0u);
    EXPECT_EQ(decoder.flagsAt(0, 2), 0u);
    // (2,2), negative, from an MQ plane: diagonals too, no "positive" bits.
    EXPECT_EQ(decoder.flagsAt(1, 1), kFlagSignificant | kFlagRefined | kFlagSigLowerRight);
    EXPECT_EQ(decoder.flagsAt(3, 3), kFlagSigUpperLeft);
    EXPECT_EQ(decoder.flagsAt(1, 3), kFlagSigLowerLeft);
    EXPECT_EQ(decoder.flagsAt(3, 1), kFlagSigUpperRight);
    // (2,1) sees (1,1) above it, positive, and (2,2) to its right, negative, so only the upper
    // neighbour adds a positive bit.
    EXPECT_EQ(decoder.flagsAt(2, 1), kFlagSigUpper | kFlagPosUpper | kFlagSigRight);
    EXPECT_EQ(decoder.flagsAt(1, 2), kFlagSigLeft | kFlagPosLeft | kFlagSigLower);
}

TEST(BitPlaneDecoder, ColumnStepsOtherThanOneGiveTheSameCoefficients)
{
    // 22 by 18 pixels, 1 level, blocks of 11 and 2 bands, decoded at block 0 of subband 3.
    OG3ImageInfoRecord record = makeTestRecord(22, 18, 1, 11, 2);
    const CodeBlockGeometry geometry(record, 3, 0);
    std::vector<int32_t> a(size_t(geometry.blockWidth) * geometry.blockHeight), b(a.size());
    std::mt19937 rng(9);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = int32_t(rng() % 512) - 256;
        b[i] = int32_t(rng() % 64) - 32;
    }
    const int32_t* inputs[] = {a.data(), b.data()};
    CodeBlockTable table(2);
    fillTable(table, encodeCodeBlock(CodeBlockWindow(geometry), 3, inputs, 2, ptrdiff_t(geometry.blockWidth)));
    // Pixel-interleaved output: column step 2, row stride 2 x width + 6.
    const ptrdiff_t stride = 2 * ptrdiff_t(geometry.blockWidth) + 6;
    // -7 marks every entry the decoder must leave alone.
    std::vector<int32_t> interleaved(size_t(stride) * geometry.blockHeight, -7);
    // Band 1 starts one entry after band 0, so the two bands alternate along a row.
    int32_t* outputs[] = {interleaved.data(), interleaved.data() + 1};
    BitPlaneDecoder(geometry).decode(table, outputs, 2, stride);
    for (uint32_t r = 0; r < geometry.blockHeight; ++r)
        for (uint32_t c = 0; c < geometry.blockWidth; ++c) {
            // With a block width of 11 the stride is 28, and band 1's sample at row 1, column 3
            // lands at index 28 + 6 + 1 = 35.
            ASSERT_EQ(interleaved[size_t(r * stride + 2 * c)], a[r * geometry.blockWidth + c]);
            ASSERT_EQ(interleaved[size_t(r * stride + 2 * c + 1)], b[r * geometry.blockWidth + c]);
        }
    EXPECT_EQ(interleaved[size_t(stride - 1)], -7);   // padding untouched
}

// Hostile segments: empty, short raw, ending in 0xFF, plain noise. Each decodes to a defined
// result without reading outside its bytes (the sanitizer build checks the reads).
TEST(BitPlaneDecoder, BadSegmentsDecodeWithinTheirBytes)
{
    // 16 by 16 pixels, 1 level, blocks of 16 and one band, decoded at block 0 of subband 4.
    OG3ImageInfoRecord record = makeTestRecord(16, 16, 1, 16, 1);
    const CodeBlockGeometry geometry(record, 4, 0);
    struct Case {
        std::vector<uint8_t> bytes;
        bool raw;
    };
    const Case cases[] = {
        {{}, false},
        {{}, true},
        {{0xFF}, true},
        {{0x80}, false},
        {{0x12, 0xFF}, false},
        {{0xFF, 0xFF, 0xFF}, false},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, false},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> first, second;
        // Two separate decodes of the same bytes must agree; output that depended on bytes outside
        // the segment would be unlikely to repeat.
        for (int run = 0; run < 2; ++run) {
            CodeBlockTable table(1);
            auto list = std::make_unique<PassSegmentList>();
            // Planes 1, 4, ..., 31: eleven planes, all carrying the same bytes.
            for (int plane = 1; plane <= 31; plane += 3) {
                BlockEntry entry;
                if (!c.bytes.empty()) {
                    entry.adoptData(new uint8_t[c.bytes.size()], uint32_t(c.bytes.size()));
                    std::memcpy(entry.data, c.bytes.data(), c.bytes.size());
                } else {
                    // An empty case sets kDataPresent with no buffer and a size of zero.
                    entry.flags = BlockEntry::kDataPresent;
                }
                entry.flags |= BlockEntry::kLengthKnown | (c.raw ? BlockEntry::kRawSegment : 0);
                bool take = true;
                list->setSegment(plane, entry, take);
            }
            table.setSlot(0, std::move(list));
            std::vector<int32_t> out(size_t(geometry.blockWidth) * geometry.blockHeight, 1);
            int32_t* outputs[] = {out.data()};
            BitPlaneDecoder(geometry).decode(table, outputs);
            (run == 0 ? first : second) = out;
        }
        EXPECT_EQ(first, second);
        // A raw plane with no bytes gives all zeros, even though the output starts filled with 1.
        if (c.raw && c.bytes.empty()) {
            EXPECT_EQ(first, std::vector<int32_t>(first.size(), 0));
        }
    }
}

// The plane kernel on the decoding path against the reference kernel over the bit-serial
// decoder: arbitrary bytes (decisions of every kind) and real segments of sparse and dense
// blocks (long runs without significant neighbours, where the fast kernel takes whole runs).
TEST(BitPlaneDecoder, FastPassMatchesThePassOverTheReferenceDecoder)
{
    std::mt19937 rng(21);
    struct Case {
        int width, height;
        Pattern pattern;   // Zero: arbitrary bytes instead of coded data
    };
    const Case cases[] = {{13, 9, Pattern::Zero}, {64, 64, Pattern::Sparse}, {64, 64, Pattern::SmallRandom},
                          {33, 17, Pattern::WideRandom}, {64, 5, Pattern::Checkerboard}, {1, 40, Pattern::Sparse}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 12; ++trial) {
            const int width = c.width, height = c.height;
            // The flag array is padded by two entries on every side; the passes get a pointer to
            // its first inner entry, 2 * stride + 2.
            const ptrdiff_t flagStride = width + 4;
            // Trials cycle through subbands 0 to 4, which select different significance tables.
            const int subband = trial % 5;
            std::vector<std::vector<uint8_t>> segments(32);
            if (c.pattern == Pattern::Zero) {
                for (int plane = 1; plane < 32; ++plane) {
                    // Each plane gets 0 to 39 bytes, about one in five of them 0xFF.
                    segments[size_t(plane)].resize(rng() % 40);
                    for (uint8_t& byte : segments[size_t(plane)])
                        byte = (rng() % 5 == 0) ? 0xFF : static_cast<uint8_t>(rng());
                }
            } else {
                std::vector<int32_t> values(size_t(width * height));
                for (int r = 0; r < height; ++r)
                    for (int col = 0; col < width; ++col)
                        values[size_t(r * width + col)] = makeValue(c.pattern, rng, r, col);
                const int32_t* bands[] = {values.data()};
                const OG3ImageInfoRecord record = makeTestRecord(64, 64, 1, 64, 1);
                CodeBlockWindow window{CodeBlockGeometry(record, 0, 0)};
                // The window is reshaped to exactly width by height at the chosen subband, so the
                // coded planes match the pass's sample grid.
                window.subband = subband;
                window.blockWidth = uint32_t(width);
                window.blockHeight = uint32_t(height);
                window.firstColumn = window.firstRow = 0;
                window.lastColumn = width - 1;
                window.lastRow = height - 1;
                BitPlaneEncodeOptions options;
                options.startPlanes = {1};
                const std::vector<EncodedBand> coded = encodeCodeBlock(window, subband, bands, 1, width, options);
                // Each coded plane is stored at its plane number, so segments[p] feeds pass p;
                // planes left empty start the decoders on no bytes.
                for (const EncodedPlane& plane : coded[0].planes)
                    segments[size_t(plane.plane)] = plane.bytes;
            }
            // Flags and coefficients are never reset between planes, so each pass builds on the
            // state left by the one before it.
            std::vector<uint32_t> flagsA(size_t(flagStride) * size_t(height + 4), 0), flagsB(flagsA.size(), 0);
            std::vector<uint32_t> coeffA(size_t(width * height), 0), coeffB(coeffA.size(), 0);
            MQDecoder fast;
            MQDecoderReference reference;
            const uint8_t* table = significanceTableForSubband(subband);
            for (int plane = 1; plane < 32; ++plane) {
                const std::vector<uint8_t>& data = segments[size_t(plane)];
                fast.start(data.data(), data.size());
                reference.start(data.data(), data.size());
                // Plane 1 decodes bit 30 and plane 31 decodes bit 0.
                const uint32_t mask = 1u << (31 - plane);
                decodeMQPassFast(fast, flagsA.data() + 2 * flagStride + 2, flagStride, coeffA.data(), width, width,
                                 height, mask, table);
                decodeMQPass(reference, flagsB.data() + 2 * flagStride + 2, flagStride, coeffB.data(), width,
                             width, height, mask, table);
                // After every plane, the coefficients, flags, both registers and every context's
                // state and MPS must agree, so a difference is caught at the plane where it first
                // appears.
                ASSERT_EQ(coeffA, coeffB) << width << "x" << height << " " << trial << " " << plane;
                ASSERT_EQ(flagsA, flagsB) << width << "x" << height << " " << trial << " " << plane;
                ASSERT_EQ(fast.intervalRegister(), reference.intervalRegister());
                ASSERT_EQ(fast.codeRegister(), reference.codeRegister());
                for (int cx = 0; cx < kMQContextCount; ++cx) {
                    ASSERT_EQ(fast.contextState(cx), reference.contextState(cx));
                    ASSERT_EQ(fast.contextMps(cx), reference.contextMps(cx));
                }
            }
        }
    }
}
