#pragma once
// Test-only entropy coder of older-generation chunks, the inverse of the decoder's: zero runs
// and values as symbols with extra bits, a canonical Huffman code per block and band (lengths
// at most 16, at most 127 codes of one length), byte stuffing after 0xFF and 1-bit padding.
#include <cstdint>
#include <vector>

namespace Quorvel {

// One coded symbol and its extra bits (0, 8 or 16 of them).
struct OG2Symbol {
    uint8_t symbol = 0;
    uint8_t extraBits = 0;
    uint16_t extra = 0;
};

// The symbols of a chunk's coefficients in raster order; the trailing zeros are coded too.
std::vector<OG2Symbol> og2ChunkSymbols(const std::vector<int32_t>& coefficients);

// A canonical code: counts[j] codes of length j + 1, symbols in code order.
struct OG2HuffmanCode {
    uint8_t counts[16] = {};
    std::vector<uint8_t> symbols;
    uint16_t code[256] = {};
    uint8_t length[256] = {};
};

// The code for the symbol frequencies (256 entries); every symbol with a non-zero frequency
// gets a code. A single symbol gets the one-bit code 0.
OG2HuffmanCode og2BuildHuffmanCode(const std::vector<uint64_t>& frequencies);

// The chunk's bytes after its FF A3 marker: the symbols coded, stuffed and padded with 1s.
std::vector<uint8_t> og2EncodeChunk(const std::vector<OG2Symbol>& symbols, const OG2HuffmanCode& code);

} // namespace Quorvel
