/*
 * Writes older-generation wavelet files for tests from a pixel image. The bands become planes, and
 * each level splits the current low-pass planes with og2ForwardLift97 along rows and then columns
 * into four quarters. The subbands are then quantised block by block and chunk by chunk and
 * Huffman-coded. Header, offset table and per-block entries are written as zeros first and patched
 * through FileBytes once their targets' positions are known. writeOG2OneBlockFile builds a fixed
 * single-block file whose chunks hold no coded bytes.
 */
#include "tools/writers/OG2ImageWriter.h"

#include "format/og2/OG2Decoder.h"
#include "format/og2/OG2Lifting97.h"
#include "format/og2/OG2NoiseTable.h"
#include "format/og2/OG2WaveletTree.h"
#include "support/MetadataValue.h"
#include "tools/writers/MetadataBlockWriter.h"
#include "tools/writers/OG2EntropyEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace Quorvel {

namespace {

using K = OG2LiftingConstants;

// A growing big-endian buffer with fields patched afterwards.
class FileBytes {
public:
    size_t size() const { return data_.size(); }
    void u8(uint32_t v) { data_.push_back(uint8_t(v)); }
    void u32(uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            data_.push_back(uint8_t(v >> (8 * i)));
    }
    void bytes(const std::vector<uint8_t>& b) { data_.insert(data_.end(), b.begin(), b.end()); }
    // Overwrites four bytes already written, so at + 4 must not exceed size().
    void patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data_[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
    }
    std::vector<uint8_t> take() { return std::move(data_); }

private:
    std::vector<uint8_t> data_;
};

struct Subband {
    int64_t width = 0, height = 0;
    std::vector<std::vector<double>> planes;   // per band, row by row
};

// Splits a plane (width x height) into its four quarters: [k][j], k across columns.
void analyse(const std::vector<double>& plane, int64_t width, int64_t height, std::vector<double> quarter[2][2],
             int64_t sizes[2][2][2])
{
    // Low halves take the extra sample of an odd length: width 5 gives lowW 3 and highW 2.
    const int64_t lowW = (width + 1) / 2, highW = width / 2, lowH = (height + 1) / 2, highH = height / 2;
    std::vector<double> rows(plane);
    std::vector<double> line;
    for (int64_t y = 0; y < height; ++y) {
        line.assign(rows.begin() + y * width, rows.begin() + (y + 1) * width);
        // Each row is lifted in place, then even samples go to the left (low) part and odd ones to
        // the right. For width 5, x = 0, 2, 4 land at 0, 1, 2 and x = 1, 3 at 3, 4.
        og2ForwardLift97(line);
        for (int64_t x = 0; x < width; ++x)
            rows[size_t(y * width + (x % 2 == 0 ? x / 2 : lowW + x / 2))] = line[size_t(x)];
    }
    const int64_t widths[2] = {lowW, highW}, heights[2] = {lowH, highH};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j) {
            quarter[k][j].assign(size_t(widths[k] * heights[j]), 0.0);
            sizes[k][j][0] = widths[k];
            sizes[k][j][1] = heights[j];
        }
    for (int64_t x = 0; x < width; ++x) {
        line.resize(size_t(height));
        for (int64_t y = 0; y < height; ++y)
            line[size_t(y)] = rows[size_t(y * width + x)];
        og2ForwardLift97(line);
        // Columns are then lifted: even rows go to quarter[k][0] and odd rows to quarter[k][1],
        // with k = 0 for columns from the low half. sizes[k][j] holds that quarter's width and
        // height.
        const int k = x < lowW ? 0 : 1;
        const int64_t column = k == 0 ? x : x - lowW;
        for (int64_t y = 0; y < height; ++y) {
            const int j = y % 2;
            quarter[k][j][size_t((y / 2) * widths[k] + column)] = line[size_t(y)];
        }
    }
}

int32_t quantise(double y, float q)
{
    if (q == 0.0f)
        return 0;
    // Rounds the magnitude with an offset of 0.44 rather than 0.5, so |y|/q = 2.5 gives 2 and 2.6
    // gives 3. The sign is put back afterwards. The clamp at 32767 keeps every value within what
    // og2ChunkSymbols accepts.
    const double c = std::floor(std::fabs(y) / double(q) + double(0.44f));
    const int32_t magnitude = int32_t(std::min(c, 32767.0));
    return y < 0 ? -magnitude : magnitude;
}

} // namespace

// For subband 0 these give -117 and -123. Any subband number maps into -128 to 127.
int8_t og2WriterPhaseX(int subband) { return int8_t((subband * 37 + 11) % 256 - 128); }
int8_t og2WriterPhaseY(int subband) { return int8_t((subband * 53 + 5) % 256 - 128); }

// Returns bandStep divided by the gain of the subband's path through the transform. Subbands 1 to
// 3 belong to the coarsest level (depth 1). With levels = 2, subband 4 lies at the finest level:
// it gets no low-low passes, and kind 0 multiplies kHighGain by kLowGain. Each product is rounded
// to float, as the expression does.
float og2SubbandStep(int subband, int levels, float bandStep)
{
    using N = OG2WaveletNode;
    // The gains of the nodes on the way from the level-0 root to the subband's leaf.
    const int depth = subband == 0 ? levels : (subband - 1) / 3 + 1;
    const int levelOfDetail = subband == 0 ? levels : levels - depth + 1;
    float gain = 1.0f;
    const int lowSteps = subband == 0 ? levels : levelOfDetail - 1;
    for (int i = 0; i < lowSteps; ++i)
        gain = float(double(gain) * N::kLowGain * N::kLowGain);
    if (subband != 0) {
        const int kind = (subband - 1) % 3;
        const double gk = kind == 1 ? N::kLowGain : N::kHighGain;
        const double gj = kind == 0 ? N::kLowGain : N::kHighGain;
        gain = float(double(gain) * gk * gj);
    }
    return float(double(1.0f) / double(gain) * double(bandStep));
}

// Lengths below 2 are left unchanged. Steps 0 and 2 update odd samples and steps 1 and 3 even
// ones. Each adds its constant times the two neighbours, with og2Reflect mirroring indexes past
// either end. No scaling follows the four steps.
void og2ForwardLift97(std::vector<double>& x)
{
    const int64_t n = int64_t(x.size());
    if (n < 2)
        return;
    const double steps[4] = {-double(K::alpha), -double(K::beta), double(K::gamma), double(K::delta)};
    for (int step = 0; step < 4; ++step) {
        const int64_t parity = step % 2 == 0 ? 1 : 0;
        for (int64_t i = parity; i < n; i += 2)
            x[size_t(i)] += steps[step] * (x[size_t(og2Reflect(i - 1, n))] + x[size_t(og2Reflect(i + 1, n))]);
    }
}

std::vector<std::vector<double>> og2WriterPlanes(const OG3PixelImage& image)
{
    const size_t count = size_t(image.width) * image.height;
    // Band counts other than 3 are simply de-interleaved from pixel-interleaved samples into one
    // plane per band.
    if (image.bands != 3) {
        std::vector<std::vector<double>> planes(size_t(image.bands), std::vector<double>(count));
        for (size_t i = 0; i < count; ++i)
            for (size_t b = 0; b < planes.size(); ++b)
                planes[b][i] = image.samples[i * planes.size() + b];
        return planes;
    }
    std::vector<std::vector<double>> yiq(3, std::vector<double>(count));
    for (size_t i = 0; i < count; ++i) {
        const double r = image.samples[3 * i], g = image.samples[3 * i + 1], b = image.samples[3 * i + 2];
        // Three bands are mixed into three weighted sums of r, g and b, with each weight rounded
        // to float first.
        yiq[0][i] = double(0.3f) * r + double(0.6f) * g + double(0.1f) * b;
        yiq[1][i] = double(0.6f) * r - double(0.28f) * g - double(0.32f) * b;
        yiq[2][i] = double(0.21f) * r - double(0.53f) * g + double(0.32f) * b;
    }
    return yiq;
}

std::vector<uint8_t> writeOG2File(const OG3PixelImage& image, const OG2WriteOptions& options)
{
    // Three is the most bands accepted, and levels = 0 leaves a single subband holding the whole
    // planes.
    if (image.bands < 1 || image.bands > 3 || image.width == 0 || image.height == 0 || options.levels < 0 ||
        options.blockWidth < 1 || options.blockHeight < 1 || options.chunkWidth < 1 || options.chunkHeight < 1)
        throw std::invalid_argument("image or options the writer cannot carry");
    const int levels = options.levels;
    const int bands = image.bands;
    const int subbandCount = 3 * levels + 1;

    // Subbands in file order: 0 the coarsest low-pass band, then per level from the coarsest
    // the three details (high across columns, high down rows, high both).
    std::vector<Subband> subbands{size_t(subbandCount)};
    std::vector<std::vector<double>> current = og2WriterPlanes(image);
    int64_t width = image.width, height = image.height;
    for (int level = 1; level <= levels; ++level) {
        // The first split, at level 1, is the finest, so its details go last in file order: with
        // levels = 2, level 1 fills subbands 4 to 6 and level 2 fills 1 to 3.
        const int first = 3 * (levels - level) + 1;
        std::vector<std::vector<double>> next{size_t(bands)};
        int64_t sizes[2][2][2] = {};
        for (int b = 0; b < bands; ++b) {
            std::vector<double> quarter[2][2];
            analyse(current[size_t(b)], width, height, quarter, sizes);
            next[size_t(b)] = std::move(quarter[0][0]);
            const int order[3][2] = {{1, 0}, {0, 1}, {1, 1}};
            for (int i = 0; i < 3; ++i) {
                Subband& s = subbands[size_t(first + i)];
                s.width = sizes[order[i][0]][order[i][1]][0];
                s.height = sizes[order[i][0]][order[i][1]][1];
                s.planes.push_back(std::move(quarter[order[i][0]][order[i][1]]));
            }
        }
        current = std::move(next);
        // The low quarter's size feeds the next level: width 5 becomes 3 and then 2.
        width = sizes[0][0][0];
        height = sizes[0][0][1];
    }
    subbands[0].width = width;
    subbands[0].height = height;
    subbands[0].planes = std::move(current);

    FileBytes out;
    for (char c : std::string("ondr"))
        out.u8(uint8_t(c));
    for (uint8_t v : options.version)
        out.u8(v);
    out.u32(uint32_t(bands));
    out.u32(uint32_t(levels));
    out.u32(image.width);
    out.u32(image.height);
    // One zero offset per subband, each patched when that subband starts.
    const size_t table = out.size();
    for (int s = 0; s < subbandCount; ++s)
        out.u32(0);
    if (options.tableEndMarker) {
        out.u8(0xFF);
        out.u8(OG2_MARKER_TABLE_END);
    } else {
        out.u8(0);
        out.u8(0);
    }
    // The metadata offset stays zero unless tableEndMarker is set.
    const size_t metadataField = out.size();
    out.u32(0);

    const float* noise = og2NoiseTable();
    for (int s = 0; s < subbandCount; ++s) {
        const Subband& sub = subbands[size_t(s)];
        out.patch32(table + 4 * size_t(s), uint32_t(out.size()));
        const int8_t phaseX = og2WriterPhaseX(s), phaseY = og2WriterPhaseY(s);
        // Ceiling division: width 10 with blockWidth 4 gives 3 columns, the last covering x 8 to
        // 9. A zero-sized subband has no blocks, so the modulo by blockColumns never runs.
        const int64_t blockColumns = sub.width == 0 ? 0 : (sub.width + options.blockWidth - 1) / options.blockWidth;
        const int64_t blockRows = sub.height == 0 ? 0 : (sub.height + options.blockHeight - 1) / options.blockHeight;
        const int64_t blockCount = blockColumns * blockRows;
        out.u8(0xFF);
        out.u8(OG2_MARKER_SUBBAND);
        out.u8(uint8_t(phaseX));
        out.u8(uint8_t(phaseY));
        out.u32(uint32_t(blockCount));
        const size_t entries = out.size();
        // Each block entry holds one offset per band, followed by the block's inclusive x0, y0, x1
        // and y1, and is patched below.
        for (int64_t i = 0; i < blockCount * (4 * bands + 16); ++i)
            out.u8(0);
        const float q = og2SubbandStep(s, levels, options.step);
        for (int64_t k = 0; k < blockCount; ++k) {
            const int64_t bx0 = (k % blockColumns) * options.blockWidth, by0 = (k / blockColumns) * options.blockHeight;
            const int64_t bx1 = std::min(bx0 + options.blockWidth, sub.width) - 1;
            const int64_t by1 = std::min(by0 + options.blockHeight, sub.height) - 1;
            const size_t entry = entries + size_t(k) * size_t(4 * bands + 16);
            out.patch32(entry + 4 * size_t(bands), uint32_t(bx0));
            out.patch32(entry + 4 * size_t(bands) + 4, uint32_t(by0));
            out.patch32(entry + 4 * size_t(bands) + 8, uint32_t(bx1));
            out.patch32(entry + 4 * size_t(bands) + 12, uint32_t(by1));
            // Ceiling of the block's width over chunkWidth: a 10-wide block with chunks of 4 gives
            // (9 + 4) / 4 = 3.
            const int64_t chunkColumns = (bx1 - bx0 + options.chunkWidth) / options.chunkWidth;
            const int64_t chunkRows = (by1 - by0 + options.chunkHeight) / options.chunkHeight;
            for (int b = 0; b < bands; ++b) {
                // An absent band keeps a zero offset in its block entry and writes no bytes.
                if (options.bandAbsent && options.bandAbsent(s, int(k), b))
                    continue;
                const bool dither = options.dither && b == 0;
                std::vector<std::vector<OG2Symbol>> chunks;
                std::vector<uint64_t> frequencies(256, 0);
                for (int64_t cy = 0; cy < chunkRows; ++cy) {
                    for (int64_t cx = 0; cx < chunkColumns; ++cx) {
                        const int64_t x0 = bx0 + cx * options.chunkWidth, y0 = by0 + cy * options.chunkHeight;
                        const int64_t x1 = std::min(x0 + options.chunkWidth - 1, bx1);
                        const int64_t y1 = std::min(y0 + options.chunkHeight - 1, by1);
                        std::vector<int32_t> values;
                        for (int64_t y = y0; y <= y1; ++y) {
                            for (int64_t x = x0; x <= x1; ++x) {
                                double v = sub.planes[size_t(b)][size_t(y * sub.width + x)];
                                if (dither) {
                                    // The noise table is indexed by position plus phase, taken as
                                    // an unsigned byte and wrapped by the mask, which needs
                                    // OG2_NOISE_SIDE to be a power of two. Only band 0 is
                                    // dithered.
                                    const int64_t r = (y + uint8_t(phaseY)) & (OG2_NOISE_SIDE - 1);
                                    const int64_t c = (x + uint8_t(phaseX)) & (OG2_NOISE_SIDE - 1);
                                    v += double(q) * double(noise[r * OG2_NOISE_SIDE + c]);
                                }
                                values.push_back(quantise(v, q));
                            }
                        }
                        chunks.push_back(og2ChunkSymbols(values));
                        for (const OG2Symbol& symbol : chunks.back())
                            ++frequencies[symbol.symbol];
                    }
                }
                // One code serves every chunk of this block's band, so frequencies are gathered
                // over all of them before any chunk is coded.
                const OG2HuffmanCode code = og2BuildHuffmanCode(frequencies);
                out.patch32(entry + 4 * size_t(b), uint32_t(out.size()));
                out.u8(0xFF);
                out.u8(OG2_MARKER_BAND);
                for (uint8_t count : code.counts)
                    out.u8(count);
                out.bytes(code.symbols);
                // The band header stores options.step itself, not the subband's step q used for
                // quantising.
                out.u32(std::bit_cast<uint32_t>(options.step));
                out.u32(uint32_t(options.chunkWidth));
                out.u32(uint32_t(options.chunkHeight));
                const size_t positions = out.size();
                // Chunk offsets are reserved first and each is patched as its chunk starts with FF
                // A3.
                for (size_t c = 0; c < chunks.size(); ++c)
                    out.u32(0);
                for (size_t c = 0; c < chunks.size(); ++c) {
                    out.patch32(positions + 4 * c, uint32_t(out.size()));
                    out.u8(0xFF);
                    out.u8(0xA3);
                    out.bytes(og2EncodeChunk(chunks[c], code));
                }
            }
        }
    }

    // The metadata block carries IMAGE::NO_DITHER only when dithering is off, then any caller
    // tags, then the end tag. Without tableEndMarker only the bare marker is written.
    if (options.tableEndMarker) {
        out.patch32(metadataField, uint32_t(out.size()));
        out.u8(0xFF);
        out.u8(OG2_MARKER_METADATA);
        MetadataBlockWriter metadata;
        if (!options.dither)
            metadata.numbers("IMAGE::NO_DITHER", METADATA_UINT8, {}, {1});
        if (options.extraTags)
            options.extraTags(metadata);
        metadata.end();
        out.bytes(metadata.bytes());
    } else {
        out.u8(0xFF);
        out.u8(OG2_MARKER_METADATA);
    }
    return out.take();
}

std::vector<uint8_t> writeOG2OneBlockFile(uint32_t width, uint32_t height, uint32_t chunkWidth, uint32_t chunkHeight,
                                          uint32_t entries)
{
    FileBytes out;
    for (char c : std::string("ondr"))
        out.u8(uint8_t(c));
    // One band, zero levels, and a table with a single entry.
    for (uint8_t v : {0, 7, 5})
        out.u8(v);
    out.u32(1);
    out.u32(0);
    out.u32(width);
    out.u32(height);
    // Subband 0 follows the table at once, where the table-end marker would stand.
    out.u32(uint32_t(out.size() + 4));
    out.u8(0xFF);
    out.u8(OG2_MARKER_SUBBAND);
    out.u8(0);
    out.u8(0);
    out.u32(1);
    const size_t entry = out.size();
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.u32(width - 1);
    out.u32(height - 1);
    // The block covers the whole image and its single band starts right after the entry.
    out.patch32(entry, uint32_t(out.size()));
    out.u8(0xFF);
    out.u8(OG2_MARKER_BAND);
    // One code of length 1, for the symbol 0.
    out.u8(1);
    for (int j = 1; j < 16; ++j)
        out.u8(0);
    // The symbol list holds one byte, symbol 0.
    out.u8(0);
    out.u32(std::bit_cast<uint32_t>(1.0f));
    out.u32(chunkWidth);
    out.u32(chunkHeight);
    // Chunks start just past the offset table, two bytes apart, each holding only its FF A3
    // marker. The number of entries is the caller's and is not derived from the sizes.
    const size_t chunks = out.size() + 4 * size_t(entries);
    for (uint32_t i = 0; i < entries; ++i)
        out.u32(uint32_t(chunks + 2 * size_t(i)));
    for (uint32_t i = 0; i < entries; ++i) {
        out.u8(0xFF);
        out.u8(0xA3);
    }
    // The last chunk ends two bytes before the end of a file without a metadata block.
    out.u8(0xFF);
    out.u8(0xD9);
    return out.take();
}

} // namespace Quorvel
