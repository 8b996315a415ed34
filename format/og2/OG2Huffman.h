#pragma once
// The per-band canonical Huffman code of the older generation and the decoding of one chunk of
// coefficients: symbols for zero runs, small values and escapes, read from a byte-stuffed bit
// stream, stored only inside a wanted rectangle, resumable from a saved state.
#include "image/ImageRect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

// Where a partly decoded chunk stopped, and its de-stuffed bits so that a resumed call neither
// reads nor unstuffs the chunk again.
struct OG2ChunkState {
    int64_t bitOffset = 0;   // bits of `bits` already used
    int64_t position = 0;    // next coefficient in the chunk's raster order
    std::shared_ptr<const std::vector<uint8_t>> bits;
    int64_t bitCount = 0;    // bits of data in `bits` (padding follows)
};

class OG2HuffmanTable {
public:
    static constexpr int kCountLengths = 16;
    static constexpr int kMaxSymbols = 256;
    static constexpr int kNodes = 256;
    static constexpr int16_t kUnassigned = 666;
    // Bits resolved by one look-up; longer codes continue through the tree.
    static constexpr int kLookupBits = 10;

    // Builds the code of the counts (entry j: codes of length j + 1) and the symbols in code
    // order. Throws 8020 for counts above 127, a symbol count that is not the counts' sum or
    // exceeds 256, an over-full code, or a tree that needs more than 256 nodes.
    void build(const uint8_t counts[kCountLengths], const uint8_t* symbols, int symbolCount);

    // Decodes the chunk `data` (its FF A3 marker first; `size` bytes of it are the chunk's own,
    // the two after them the next marker) into `out`, a zero-filled array of the wanted
    // rectangle, which lies inside the chunk rectangle. Without a state the chunk starts at its
    // marker (8021 without it); with one, decoding resumes there and the data is not looked at.
    // Returns the state reached, or null for a chunk without data. 8022 for a bit sequence that
    // leads to no symbol or runs past the chunk's data.
    std::unique_ptr<OG2ChunkState> decodeChunk(const uint8_t* data, int64_t size, int32_t* out,
                                               const ImageRect& chunk, const ImageRect& wanted,
                                               const OG2ChunkState* state) const;

    // The same symbol by symbol through the tree, for tests of the look-up form.
    std::unique_ptr<OG2ChunkState> decodeChunkReference(const uint8_t* data, int64_t size, int32_t* out,
                                                        const ImageRect& chunk, const ImageRect& wanted,
                                                        const OG2ChunkState* state) const;

    const int16_t* left() const { return left_; }
    const int16_t* right() const { return right_; }

private:
    // Follows the tree from a node at a depth with the bits of word (most significant first);
    // symbol stays as it was when the bits lead nowhere.
    void walk(int node, int depth, uint64_t word, int& symbol, int& length) const;
    template <bool Fast>
    std::unique_ptr<OG2ChunkState> decode(const uint8_t* data, int64_t size, int32_t* out, const ImageRect& chunk,
                                          const ImageRect& wanted, const OG2ChunkState* state) const;

    int16_t left_[kNodes];
    int16_t right_[kNodes];
    // Per kLookupBits-bit prefix: symbol | length << 8 for a code no longer than the prefix,
    // node | kContinue for a longer one, kInvalid where the prefix leads nowhere.
    std::vector<uint32_t> lookup_;
    // Per prefix, for a short code of a plain value or zero run: its length, kind and value; 0
    // for every other prefix.
    std::vector<uint32_t> meaning_;
};

// The coefficient symbols.
enum : int {
    OG2_SYMBOL_LAST_RUN = 100,
    OG2_SYMBOL_PLUS8 = 101,
    OG2_SYMBOL_MINUS8 = 102,
    OG2_SYMBOL_PLUS16 = 103,
    OG2_SYMBOL_MINUS16 = 104,
    OG2_SYMBOL_RUN8 = 105,
    OG2_SYMBOL_RUN16 = 106,
    OG2_SYMBOL_FIRST_VALUE = 107,
    OG2_SYMBOL_VALUE_BIAS = 180,
};

// Chunk markers.
constexpr uint8_t OG2_MARKER_PREFIX = 0xFF;
constexpr uint8_t OG2_MARKER_CHUNK = 0xA3;

} // namespace Quorvel
