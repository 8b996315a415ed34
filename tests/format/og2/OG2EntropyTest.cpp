#include "format/og2/OG2Dequantizer.h"
#include "format/og2/OG2Huffman.h"
#include "format/og2/OG2NoiseTable.h"
#include "format/og2/OG2Status.h"
#include "format/og2/OG2WaveletTree.h"
#include "tools/writers/OG2EntropyEncoder.h"

#include "tests/format/og2/OG2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

// A chunk's bytes as the file holds them: marker, coded data, then the next marker.
std::vector<uint8_t> chunkBytes(const std::vector<uint8_t>& coded)
{
    std::vector<uint8_t> bytes(coded.size() + 4);
    bytes[0] = bytes[coded.size() + 2] = 0xFF;
    bytes[1] = bytes[coded.size() + 3] = 0xA3;
    std::copy(coded.begin(), coded.end(), bytes.begin() + 2);
    return bytes;
}

struct CodedChunk {
    OG2HuffmanTable table;
    std::vector<uint8_t> bytes;
    int64_t size = 0;
};

CodedChunk code(const std::vector<int32_t>& values)
{
    const std::vector<OG2Symbol> symbols = og2ChunkSymbols(values);
    std::vector<uint64_t> frequencies(256, 0);
    for (const OG2Symbol& s : symbols)
        ++frequencies[s.symbol];
    const OG2HuffmanCode code = og2BuildHuffmanCode(frequencies);
    CodedChunk c;
    c.table.build(code.counts, code.symbols.data(), int(code.symbols.size()));
    c.bytes = chunkBytes(og2EncodeChunk(symbols, code));
    c.size = int64_t(c.bytes.size()) - 2;
    return c;
}

std::vector<int32_t> sampleValues(int64_t count, uint32_t seed)
{
    std::vector<int32_t> values(static_cast<size_t>(count));
    uint64_t state = seed;
    for (auto& v : values) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t r = uint32_t(state >> 33);
        // Mostly zeros and small values, now and then an escape of 8 or 16 bits, long runs.
        if (r % 5 < 3)
            v = 0;
        else if (r % 97 == 0)
            v = int32_t(r % 30000) - 15000;
        else if (r % 13 == 0)
            v = int32_t(r % 500) - 250;
        else
            v = int32_t(r % 21) - 10;
    }
    std::fill(values.begin() + count / 3, values.begin() + count / 3 + std::min<int64_t>(count / 3, 400), 0);
    return values;
}

} // namespace

// Values through symbols, codes, stuffing and back, for whole chunks, windows of them, a window
// resumed row by row, and through the look-up and the bit-by-bit decoder alike.
TEST(OG2Entropy, ChunksRoundTripInAnyWindow)
{
    const int32_t cw = 37, ch = 29;
    const std::vector<int32_t> values = sampleValues(cw * ch, 5);
    CodedChunk c = code(values);
    const ImageRect chunk(100, 200, 0, 100 + cw - 1, 200 + ch - 1, 0);
    const ImageRect windows[] = {chunk, ImageRect(100, 228, 0, 136, 228, 0), ImageRect(110, 205, 0, 120, 215, 0),
                                 ImageRect(136, 200, 0, 136, 228, 0)};
    for (const ImageRect& w : windows) {
        for (bool reference : {false, true}) {
            std::vector<int32_t> out(size_t(w.width() * w.height()), 0);
            auto state = reference ? c.table.decodeChunkReference(c.bytes.data(), c.size, out.data(), chunk, w, nullptr)
                                   : c.table.decodeChunk(c.bytes.data(), c.size, out.data(), chunk, w, nullptr);
            ASSERT_TRUE(state);
            for (int64_t y = 0; y < w.height(); ++y)
                for (int64_t x = 0; x < w.width(); ++x)
                    ASSERT_EQ(out[size_t(y * w.width() + x)],
                              values[size_t((w.y0 - chunk.y0 + y) * cw + (w.x0 - chunk.x0 + x))]);
        }
    }
    // Row by row, each call resuming where the last stopped.
    std::unique_ptr<OG2ChunkState> state;
    for (int32_t row = 0; row < ch; row += 4) {
        const ImageRect w(105, 200 + row, 0, 130, std::min(200 + row + 3, chunk.y1), 0);
        std::vector<int32_t> out(size_t(w.width() * w.height()), 0);
        state = c.table.decodeChunk(state ? nullptr : c.bytes.data(), c.size, out.data(), chunk, w, state.get());
        ASSERT_TRUE(state);
        for (int64_t y = 0; y < w.height(); ++y)
            for (int64_t x = 0; x < w.width(); ++x)
                ASSERT_EQ(out[size_t(y * w.width() + x)], values[size_t((row + y) * cw + 5 + x)]) << row;
    }
}

// What each symbol means, pinned on single-coefficient chunks.
TEST(OG2Entropy, SymbolMeanings)
{
    const struct {
        uint8_t symbol;
        int bits;
        uint32_t extra;
        int32_t value;
    } cases[] = {{180, 0, 0, 0},     {107, 0, 0, -73},       {255, 0, 0, 75},        {101, 8, 200, 200},
                 {102, 8, 200, -200}, {103, 16, 0x1234, 0x1234}, {103, 16, 0x8001, -32767}, {104, 16, 0x8001, 32767}};
    for (const auto& c : cases) {
        OG2HuffmanCode code;
        code.counts[0] = 1;
        code.symbols = {c.symbol};
        code.length[c.symbol] = 1;
        const std::vector<uint8_t> bytes = chunkBytes(og2EncodeChunk({{c.symbol, uint8_t(c.bits), uint16_t(c.extra)}}, code));
        OG2HuffmanTable table;
        table.build(code.counts, code.symbols.data(), 1);
        int32_t out = 12345;
        const ImageRect one(0, 0, 0, 0, 0, 0);
        out = 0;
        table.decodeChunk(bytes.data(), int64_t(bytes.size()) - 2, &out, one, one, nullptr);
        EXPECT_EQ(out, c.value) << int(c.symbol);
    }
}

// A single code of length 1: a 0 bit is its symbol, a 1 bit leads nowhere.
TEST(OG2Entropy, SingleCodeOfOneBit)
{
    OG2HuffmanTable table;
    uint8_t counts[16] = {1};
    const uint8_t symbols[] = {181};
    table.build(counts, symbols, 1);
    EXPECT_EQ(table.left()[0], 181 + 256);
    EXPECT_EQ(table.right()[0], 666);
    const ImageRect one(0, 0, 0, 0, 0, 0);
    int32_t out = 0;
    const uint8_t zeroBit[] = {0xFF, 0xA3, 0x7F, 0xFF, 0xA3};
    table.decodeChunk(zeroBit, 3, &out, one, one, nullptr);
    EXPECT_EQ(out, 1);
    const uint8_t oneBit[] = {0xFF, 0xA3, 0x80, 0xFF, 0xA3};
    EXPECT_EQ(thrownCode([&] { table.decodeChunk(oneBit, 3, &out, one, one, nullptr); }), OG2_STS_BAD_CODE);
}

// Count headers that define no usable code, chunks without their marker, damaged stuffing and
// data that runs out: each its status, never a read past the chunk.
TEST(OG2Entropy, BadTablesAndChunks)
{
    OG2HuffmanTable table;
    std::vector<uint8_t> symbols(300, 7);
    uint8_t overFull[16] = {3};
    EXPECT_EQ(thrownCode([&] { table.build(overFull, symbols.data(), 3); }), OG2_STS_HUFFMAN_TABLE);
    uint8_t signedCount[16] = {0, 0, 0, 0, 0, 0, 0, 200};
    EXPECT_EQ(thrownCode([&] { table.build(signedCount, symbols.data(), 200); }), OG2_STS_HUFFMAN_TABLE);
    uint8_t tooMany[16] = {0, 0, 0, 0, 0, 0, 0, 127, 127, 10};
    EXPECT_EQ(thrownCode([&] { table.build(tooMany, symbols.data(), 264); }), OG2_STS_HUFFMAN_TABLE);
    uint8_t mismatch[16] = {0, 2};
    EXPECT_EQ(thrownCode([&] { table.build(mismatch, symbols.data(), 3); }), OG2_STS_HUFFMAN_TABLE);
    // An incomplete code is legal: one code of every length.
    uint8_t deep[16];
    std::fill(deep, deep + 16, 1);
    EXPECT_EQ(thrownCode([&] { table.build(deep, symbols.data(), 16); }), 0);

    const std::vector<int32_t> values = sampleValues(64, 3);
    CodedChunk c = code(values);
    const ImageRect chunk(0, 0, 0, 7, 7, 0);
    std::vector<int32_t> out(64);
    std::vector<uint8_t> noMarker = c.bytes;
    noMarker[1] = 0xA4;
    EXPECT_EQ(thrownCode([&] { c.table.decodeChunk(noMarker.data(), c.size, out.data(), chunk, chunk, nullptr); }),
              OG2_STS_CHUNK_MARKER);
    // A chunk that is only its marker holds no data.
    const uint8_t empty[] = {0xFF, 0xA3, 0xFF, 0xA3};
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(c.table.decodeChunk(empty, 2, out.data(), chunk, chunk, nullptr), nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 64);
    // Data that starts with a marker is damage, not an empty chunk.
    const uint8_t marked[] = {0xFF, 0xA3, 0xFF, 0xD1, 0x12, 0xFF, 0xA3};
    EXPECT_EQ(thrownCode([&] { c.table.decodeChunk(marked, 5, out.data(), chunk, chunk, nullptr); }),
              OG2_STS_CHUNK_MARKER);
    // Every truncation of the data fails inside what it was given.
    for (int64_t size = 3; size < c.size; ++size) {
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + size);
        cut.push_back(0xFF);
        cut.push_back(0xA3);
        const int32_t status =
            thrownCode([&] { c.table.decodeChunk(cut.data(), size, out.data(), chunk, chunk, nullptr); });
        EXPECT_EQ(status, OG2_STS_BAD_CODE) << size;
    }
}

// The reconstruction points of the dead-zone quantiser and the dither pattern's wrap.
TEST(OG2Entropy, Dequantisation)
{
    OG2Dequantizer d;
    d.set(false, 1.0f, 0, 0);
    EXPECT_FLOAT_EQ(d.value(1), 1.06f);
    EXPECT_FLOAT_EQ(d.value(-1), -1.06f);
    EXPECT_FLOAT_EQ(d.value(46), 46.06f);
    EXPECT_FLOAT_EQ(d.value(-300), -300.06f);
    EXPECT_EQ(d.value(0), 0.0f);

    // q = 0: zeros and no noise, even for the first band.
    d.set(true, 0.0f, 3, 4);
    const int32_t values[4] = {5, -5, 0, 9};
    float out[4] = {1, 1, 1, 1};
    d.apply(values, 4, 1, out, 4, 0, 0);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    // Noise starting at column 127 wraps to column 0.
    const float* noise = og2NoiseTable();
    d.set(true, 2.0f, 120, 1);
    const int32_t zeros[2] = {0, 0};
    float plane[2] = {};
    d.apply(zeros, 2, 1, plane, 2, 7, 5);
    EXPECT_FLOAT_EQ(plane[0], -2.0f * noise[6 * 128 + 127]);
    EXPECT_FLOAT_EQ(plane[1], -2.0f * noise[6 * 128 + 0]);

    OG2BandImage twoBands(2, 1, 1);
    twoBands.allocatePlanes();
    EXPECT_EQ(thrownCode([&] { addDitherNoise(twoBands, 1.0f, 0, 0, -1, 0, 0); }), OG2_STS_NOISE_BANDS);
}

// The given entries of the pattern hold, and its values are the evenly spread levels of
// [-0.25, 0.25) with six decimals, each once.
TEST(OG2Entropy, NoiseTable)
{
    const float* t = og2NoiseTable();
    const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.1429f, 0.096097f, -0.065617f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t[i], row0[i]);
    const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t[128 + i], row1[i]);
    const float last[] = {-0.04122f, 0.228459f, 0.132776f, 0.188835f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t[127 * 128 + 124 + i], last[i]);
    std::vector<float> sorted(t, t + 128 * 128);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted.front(), -0.25f);
    EXPECT_LT(sorted.back(), 0.25f);
    for (size_t k = 0; k < sorted.size(); ++k)
        EXPECT_NEAR(sorted[k], -0.25 + (double(k) + 0.5) / 32768.0, 1.0 / 32768.0) << k;
    EXPECT_EQ(std::set<float>(sorted.begin(), sorted.end()).size(), sorted.size());
}
